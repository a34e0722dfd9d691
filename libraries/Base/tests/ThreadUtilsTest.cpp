#include "krvBase/ThreadUtils.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

TEST(ThreadUtils, MsleepBlocksAtLeastTheGivenTime)
{
    const auto start = std::chrono::steady_clock::now();
    krv::msleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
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
    QObject::connect(object, &QObject::destroyed, object,
                     [&deletedIn] { deletedIn = QThread::currentThread(); }, Qt::DirectConnection);
    // The worker's loop may not have started yet; wait until it runs.
    while (worker.loopLevel() == 0)
        QThread::msleep(1);
    krv::safelyDeleteThreadedObject(object);
    worker.quit();
    worker.wait();
    EXPECT_EQ(deletedIn, &worker);
}
