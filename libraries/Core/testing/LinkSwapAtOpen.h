#pragma once

#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <utility>

#include <unistd.h>

namespace krv::test {

// Another user who may write into a folder the program reads from, at the
// step between a look and an open (krv::FolderWalk's seam): at the open
// numbered swapAt (from 1; 0 for none), an entry of the tree at realRoot is
// renamed aside (to its name and ".real") and a symbolic link to the entry
// of the same path below privateRoot is put under its name: a tree of the
// same names, which a program that follows the link would read. The entry
// swapped is the one about to be opened, or, with target, the entry at
// target (a folder opened earlier, say). Every open is recorded, as
// "<folder>/<name>". The seam set before is set again at the end.
class LinkSwapAtOpen
{
public:
    LinkSwapAtOpen(QString realRoot, QString privateRoot, int swapAt, QString target = QString())
        : m_realRoot(QDir::cleanPath(std::move(realRoot))), m_privateRoot(QDir::cleanPath(std::move(privateRoot))),
          m_swapAt(swapAt), m_target(std::move(target))
    {
        m_before = krv::FolderWalk::setStepSeam([this](const krv::OpenFolder& folder, const QString& name) {
            const QString path = QDir::cleanPath(folder.pathOf(name));
            m_opens << path;
            if (m_opens.size() == m_swapAt)
                swap(m_target.isEmpty() ? path : QDir::cleanPath(m_target));
        });
    }
    ~LinkSwapAtOpen() { krv::FolderWalk::setStepSeam(std::move(m_before)); }

    LinkSwapAtOpen(const LinkSwapAtOpen&) = delete;
    LinkSwapAtOpen& operator=(const LinkSwapAtOpen&) = delete;

    // Renames the entry at path aside (to its name and ".real") and puts a
    // symbolic link to counterpart under its name.
    static bool swapForLink(const QString& path, const QString& counterpart)
    {
        return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(path + ".real").constData()) == 0
               && ::symlink(QFile::encodeName(counterpart).constData(), QFile::encodeName(path).constData()) == 0;
    }

    // The entries opened, in order, each as "<folder>/<name>".
    const QStringList& opens() const { return m_opens; }
    // The entry swapped for a link; empty when none was.
    const QString& swapped() const { return m_swapped; }

private:
    void swap(const QString& path)
    {
        if (path != m_realRoot && !path.startsWith(m_realRoot + QLatin1Char('/'))) {
            ADD_FAILURE() << path.toStdString() << " is not below " << m_realRoot.toStdString();
            return;
        }
        if (!swapForLink(path, m_privateRoot + path.mid(m_realRoot.size()))) {
            ADD_FAILURE() << "could not swap " << path.toStdString() << " for a link";
            return;
        }
        m_swapped = path;
    }

    const QString m_realRoot;
    const QString m_privateRoot;
    const int m_swapAt;
    const QString m_target;
    krv::FolderWalk::StepSeam m_before;
    QStringList m_opens;
    QString m_swapped;
};

} // namespace krv::test
