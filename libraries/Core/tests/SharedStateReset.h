#pragma once

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolders.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace krv::test {

// Gives the next test what a process of its own would give it: all tests of
// a program share the settings, the application's data location (where the
// repositories are made when no setting names them), what the uses of the
// repositories found of their folders, the clock and the program's test
// doubles. Runs after each test, once its fixture is gone.
class SharedStateReset : public ::testing::EmptyTestEventListener
{
public:
    explicit SharedStateReset(std::function<void()> resetDoubles = {})
        : m_resetDoubles(std::move(resetDoubles))
    {
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // An empty key stands for every key.
        Settings::remove(QString());
        Settings::saveDB();
        QDir(QStandardPaths::writableLocation(QStandardPaths::DataLocation)).removeRecursively();
        krv::RepositoryFolders::forgetRepositoryFolders();
        Clock::setFixedTime(QDateTime());
        if (m_resetDoubles) {
            m_resetDoubles();
        }
    }

    // Installs the reset for every test of the program.
    static void install(std::function<void()> resetDoubles = {})
    {
        ::testing::UnitTest::GetInstance()->listeners().Append(new SharedStateReset(std::move(resetDoubles)));
    }

private:
    std::function<void()> m_resetDoubles;
};

} // namespace krv::test
