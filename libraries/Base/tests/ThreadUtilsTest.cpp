/*
 * Checks msleep, and that an object is deleted by the thread it lives in, whether that is the
 * caller's, a running one with an event loop or a running one without. The tests with a second
 * thread record which thread emits destroyed and compare the record only after wait has returned.
 */
#include "krvBase/ThreadUtils.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

TEST(ThreadUtils, MsleepBlocksAtLeastTheGivenTime)
{
    const auto start = std::chrono::steady_clock::now();
    krv::msleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    // For zero and negative times the calls only have to return.
    krv::msleep(0);
    krv::msleep(-5);
}

TEST(ThreadUtils, DeletesObjectsOfTheOwnThreadAtOnce)
{
    QPointer<QObject> object = new QObject;
    krv::safelyDeleteThreadedObject(object);
    EXPECT_TRUE(object.isNull());
    krv::safelyDeleteThreadedObject(nullptr);
}

TEST(ThreadUtils, DeletesObjectsOfARunningThreadInThatThread)
{
    QThread worker;
    worker.start();
    auto* object = new QObject;
    object->moveToThread(&worker);
    QThread* deletedIn = nullptr;
    // A direct connection runs the lambda in the thread that emits the signal, which is the one
    // deleting the object.
    QObject::connect(object, &QObject::destroyed, object,
                     [&deletedIn] { deletedIn = QThread::currentThread(); }, Qt::DirectConnection);
    // The worker's loop may not have started yet; wait until it runs.
    while (worker.loopLevel() == 0)
        QThread::msleep(1);
    krv::safelyDeleteThreadedObject(object);
    worker.quit();
    // The worker writes the plain pointer deletedIn; waiting for its end first makes the read
    // below free of a race.
    worker.wait();
    EXPECT_EQ(deletedIn, &worker);
}

namespace {

// Runs without an event loop until it is released.
class LooplessThread : public QThread
{
public:
    // Atomic, as the test sets it while the worker polls it.
    std::atomic<bool> released{false};

protected:
    void run() override
    {
        while (!released)
            QThread::msleep(1);
    }
};

} // namespace

TEST(ThreadUtils, LeavesObjectsOfARunningThreadWithoutEventLoopToThatThread)
{
    LooplessThread worker;
    auto* object = new QObject;
    object->moveToThread(&worker);
    std::atomic<QThread*> deletedIn{nullptr};
    QObject::connect(object, &QObject::destroyed, object,
                     [&deletedIn] { deletedIn = QThread::currentThread(); }, Qt::DirectConnection);
    worker.start();
    // The thread may be using the object: it must not be deleted from here.
    krv::safelyDeleteThreadedObject(object);
    // Released only now, so that the request above meets a thread still inside run().
    worker.released = true;
    worker.wait();
    EXPECT_EQ(deletedIn.load(), &worker);
}
