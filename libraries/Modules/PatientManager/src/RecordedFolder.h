#pragma once

#include "IO/FolderIdentity.h"
#include "IO/OpenFolder.h"
#include "krvModulesExport.h"

#include <QJsonObject>
#include <QString>

// A folder as a journal of work records it, for a later start that
// finishes the work: its path and what it was (FolderIdentity) when the work
// was in it. The start works in the folder the journal recorded, whatever
// the settings name at that start: it opens the folder by its path and
// works in it only while it is the folder recorded; else the work waits
// for a later start at which it is back.
class KRV_MODULES_EXPORT RecordedFolder
{
public:
    // None: nothing compares as it.
    RecordedFolder() = default;
    // The folder open as folder, which the work found at path.
    static RecordedFolder ofOpen(const QString& path, const krv::OpenFolder& folder);

    bool isKnown() const { return !m_path.isEmpty() && m_identity.isKnown(); }
    const QString& path() const { return m_path; }
    const krv::FolderIdentity& identity() const { return m_identity; }

    QJsonObject toJson() const;
    // The folder of a record that toJson wrote; none (isKnown false) for
    // anything else: a path that is not absolute and clean, an identity
    // that is not one.
    static RecordedFolder fromJson(const QJsonValue& value);

    // Opens the folder by its path, a link as its last step followed as the
    // user's choice of it was, and compares what was opened with the
    // folder recorded. Not open, with whyNot in words for the log (what
    // became of it, as far as its file system tells), when it is not there
    // or is another folder now.
    krv::OpenFolder open(QString* whyNot) const;
    // Whether the folder open as folder is the folder recorded.
    bool isFolder(const krv::OpenFolder& folder) const;

private:
    QString m_path;
    krv::FolderIdentity m_identity;
};
