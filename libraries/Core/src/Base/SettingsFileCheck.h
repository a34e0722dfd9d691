#pragma once

#include "krvCoreExport.h"

#include <QString>
#include <QVariantMap>

#include <sys/stat.h>

namespace krv {

class OpenFolder;

// Reads a settings file for the settings store, and moves a file that
// cannot be read aside. The toolkit's reader cannot survive every file: a
// value that declares more elements than memory holds throws while the file
// is parsed, and a named pipe in the file's place makes a read wait for
// ever. So the file is opened here, relative to its folder, only when it is
// a regular file (a link the user made to one is followed), without
// waiting, read up to a bound, and the bytes read are what is parsed, with
// failures caught. A file moved aside is kept beside its old place under
// its name with ".damaged-" and the date and time, so that nothing in it is
// lost; of those, only the few newest are kept.
class KRV_CORE_EXPORT SettingsFileCheck
{
public:
    // The most a settings file may hold, read or written: a program's
    // settings take a few kilobytes, which leaves room for many times that
    // of the user's own, and the costliest file of this size is checked,
    // and its text made again for a write, in a fraction of a second
    // (krvGuiBenchmarks).
    static constexpr qint64 largestFile = qint64(256) << 10;
    // How many files moved aside are kept beside the settings file: when a
    // file is moved aside, the oldest of those go. Only the user's own
    // regular files of the exact name form count, and only those are
    // removed.
    static constexpr int keptAside = 5;

    // Whether a file that cannot be read is moved aside (the user's own),
    // or left where it is and only not used (the system's).
    enum class Aside { Move, Leave };
    // When the store reads the file: for what the user is told.
    enum class Moment { Start, Run };

    // Judges what is at path (a link by what it leads to) and, with
    // Aside::Move, moves it aside when it cannot be read. Nothing there, or
    // nothing but a link that leads nowhere, is fine: the store starts a new
    // file. The text read is parsed in a file below textFolder
    // (parseSettingsText).
    explicit SettingsFileCheck(const QString& path, Aside aside = Aside::Move, const QString& textFolder = QString());
    // The same for the entry name of a folder opened already.
    SettingsFileCheck(const OpenFolder& folder, const QString& name, Aside aside = Aside::Move,
                      const QString& textFolder = QString());
    ~SettingsFileCheck();

    SettingsFileCheck(const SettingsFileCheck&) = delete;
    SettingsFileCheck& operator=(const SettingsFileCheck&) = delete;

    const QString& path() const { return m_path; }
    // Whether the store may use the path now: it held a sound file or
    // nothing, or what it held was moved aside.
    bool isReadable() const;
    // Whether a sound file was read; its values are values().
    bool wasRead() const { return m_read; }
    const QVariantMap& values() const { return m_values; }
    // The entry found under the name, a link as a link, when there was one.
    bool entry(struct stat* status) const;
    // Why the file could not be read; empty for a sound file.
    const QString& problem() const { return m_problem; }
    // Where the file went; empty when it stayed.
    const QString& movedTo() const { return m_movedTo; }
    // What the user is told: the file, why it could not be read and where
    // it went, or why it could not be moved; empty for a sound file.
    QString report(Moment moment = Moment::Start) const;

private:
    void judge(const OpenFolder& folder, const QString& name);
    void moveAside(const OpenFolder& folder, const QString& name);
    // Removes the oldest files moved aside beyond keptAside; moved, the one
    // just moved, stays.
    void keepFewAside(const OpenFolder& folder, const QString& name, const QString& moved) const;

    QString m_path;
    Aside m_aside;
    QString m_textFolder;
    bool m_hasEntry = false;
    struct stat m_entry = {};
    bool m_read = false;
    QVariantMap m_values;
    QString m_problem;
    QString m_movedTo;
    QString m_moveFailure;
};

} // namespace krv
