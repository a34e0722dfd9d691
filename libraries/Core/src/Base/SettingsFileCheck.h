#pragma once

#include "krvCoreExport.h"

#include <QString>

#include <memory>

class QSettings;

namespace krv {

// Judges a settings file before the settings store reads it, and moves a
// file that cannot be read aside. The toolkit's reader cannot survive every
// file: a value that declares more elements than memory holds throws while
// the file is parsed, and a named pipe in the file's place makes the first
// read wait for ever. The file moved aside is kept beside its old place
// under its name with ".damaged-" and the date and time, so that nothing in
// it is lost, and the store starts from its defaults.
class KRV_CORE_EXPORT SettingsFileCheck
{
public:
    // Judges what is at path (a link by what it leads to) and moves it
    // aside when it cannot be read. Nothing there, or nothing but a link
    // that leads nowhere, is fine: the store starts a new file.
    explicit SettingsFileCheck(const QString& path);
    ~SettingsFileCheck();

    SettingsFileCheck(const SettingsFileCheck&) = delete;
    SettingsFileCheck& operator=(const SettingsFileCheck&) = delete;

    const QString& path() const { return m_path; }
    // Whether the store may read the path now: it held a sound file or
    // nothing, or what it held was moved aside.
    bool isReadable() const;
    // Why the file could not be read; empty for a sound file.
    const QString& problem() const { return m_problem; }
    // Where the file went; empty when it stayed.
    const QString& movedTo() const { return m_movedTo; }
    // What the user is told: the file, why it could not be read and where
    // it went, or why it could not be moved; empty for a sound file.
    QString report() const;

private:
    void judge();
    void moveAside();

    QString m_path;
    QString m_problem;
    QString m_movedTo;
    QString m_moveFailure;
    // The file as read: while this lives, a store opened on the same file
    // shares what was read instead of reading it again.
    std::unique_ptr<QSettings> m_read;
};

} // namespace krv
