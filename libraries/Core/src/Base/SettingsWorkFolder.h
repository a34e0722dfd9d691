#pragma once

#include "IO/FileDescriptor.h"
#include "IO/OpenFolder.h"
#include "krvCoreExport.h"

#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

namespace krv {

class LeftEntries;

// The private folder of one run's settings store: the toolkit's store works
// over files of its own there (SettingsFiles), and the text of settings
// files is converted there (parseSettingsText). It is made, only for this
// user, in the first of its places that takes it: the user's runtime folder
// (XDG_RUNTIME_DIR, which the system empties when the user logs out), the
// temporary folder TMPDIR names, then /tmp. So a TMPDIR that is missing or
// cannot be written to costs the store nothing.
//
// The run holds a lock on a file in its folder from just after the folder
// is made until the end; the system lets go of it when the process ends, a
// killed one too. So a start can tell the folders of ended runs, which it
// removes (removeLeftovers), from those of running programs.
class KRV_CORE_EXPORT SettingsWorkFolder
{
public:
    // How old a folder of the name form without a lock file must be to be
    // taken for one that an ended run left: an older version made none, and
    // a run killed between making its folder and its lock file leaves none;
    // a run that starts now has made its lock file long before.
    static constexpr qint64 unlockedAge = 60 * 60;

    SettingsWorkFolder();
    ~SettingsWorkFolder();
    SettingsWorkFolder(SettingsWorkFolder&& other) noexcept;
    SettingsWorkFolder& operator=(SettingsWorkFolder&& other) noexcept;
    SettingsWorkFolder(const SettingsWorkFolder&) = delete;
    SettingsWorkFolder& operator=(const SettingsWorkFolder&) = delete;

    // Where the folder may be made, in the order tried.
    static QStringList places();
    // Makes the folder in the first of places that takes it. Not valid when
    // none does; failures says why each place that was tried did not, as
    // "'<place>': <reason>".
    static SettingsWorkFolder make(const QStringList& places, QStringList* failures);
    // At a start: removes from each of places the folders of the form
    // "krv-settings-" and six letters or digits that ended runs left: the
    // user's own folders, written to by nobody else, whose lock nobody
    // holds, or that have no lock file and are at least unlockedAge seconds
    // old. Anything else of the form is left and logged with why, one line
    // per kind of reason (LeftEntries); entries of other names are not
    // looked at.
    static void removeLeftovers(const QStringList& places);

    bool isValid() const { return m_lock.isValid(); }
    QString path() const;
    // Removes the folder and everything in it: at the end of the process
    // that made it (a child forked from it shares the folder with it).
    void remove();

private:
    bool makeIn(const QString& place, QString* reason);
    static void removeLeftover(const OpenFolder& place, const QString& name, LeftEntries& left);

    OpenFolder m_place;
    QString m_name;
    struct stat m_status = {};
    FileDescriptor m_lock;
    pid_t m_maker = 0;
};

} // namespace krv
