#pragma once

#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

namespace krv::test {

// Another folder takes the name of a repository's folder in the moment
// after a use of the repository has found the folder there and before its
// caller opens it: the folder moves to away, and a copy of it (its folders
// and files, as a restore from a backup makes) takes its name. Only at the
// use-th such use while the object lives, the next one by default.
class FolderTakenAtUse
{
public:
    FolderTakenAtUse(const QString& settingsKey, const QString& folder, const QString& away, int use = 1)
    {
        RepositoryFolders::instance().setStepSeam(
            [this, settingsKey, folder, away, use](RepositoryFolders::Step step, const QString& key) {
                if (m_taken || step != RepositoryFolders::Step::Decided || key != settingsKey || ++m_uses != use)
                    return;
                m_taken = true;
                ASSERT_TRUE(QDir().rename(folder, away));
                copyTree(away, folder);
            });
    }
    ~FolderTakenAtUse() { RepositoryFolders::instance().setStepSeam({}); }

    FolderTakenAtUse(const FolderTakenAtUse&) = delete;
    FolderTakenAtUse& operator=(const FolderTakenAtUse&) = delete;

    bool taken() const { return m_taken; }

    // Copies the folders and files below from to to.
    static void copyTree(const QString& from, const QString& to)
    {
        ASSERT_TRUE(QDir().mkpath(to));
        QDirIterator entries(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            const QString copy = to + path.mid(from.size());
            if (QFileInfo(path).isDir())
                ASSERT_TRUE(QDir().mkpath(copy)) << copy.toStdString();
            else
                ASSERT_TRUE(QFile::copy(path, copy)) << copy.toStdString();
        }
    }

private:
    bool m_taken = false;
    int m_uses = 0;
};

// Another folder, a copy of folder, takes its name as FolderTakenAtUse
// makes it, in the moment after the count-th opening of repository's
// folder for a piece of work was compared: work on a patient's own folder
// makes no use of a setting, and the opening that comes next meets the
// copy.
class FolderTakenAfterComparison
{
public:
    FolderTakenAfterComparison(krv::RepositoryFolders::Repository repository, const QString& folder, const QString& away,
                               int count = 1)
    {
        krv::RepositoryFolder::setStepSeam(
            [this, repository, folder, away, count](krv::RepositoryFolder::Step step, krv::RepositoryFolders::Repository which) {
                if (m_taken || step != krv::RepositoryFolder::Step::Compared || which != repository
                    || ++m_count != count)
                    return;
                m_taken = true;
                ASSERT_TRUE(QDir().rename(folder, away));
                FolderTakenAtUse::copyTree(away, folder);
            });
    }
    ~FolderTakenAfterComparison() { krv::RepositoryFolder::setStepSeam({}); }

    FolderTakenAfterComparison(const FolderTakenAfterComparison&) = delete;
    FolderTakenAfterComparison& operator=(const FolderTakenAfterComparison&) = delete;

    bool taken() const { return m_taken; }

private:
    bool m_taken = false;
    int m_count = 0;
};

} // namespace krv::test
