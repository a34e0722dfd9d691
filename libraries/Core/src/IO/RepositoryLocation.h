#pragma once

#include "krvCoreExport.h"

#include <QString>

namespace krv {

class URI;

// What the setting of a repository's folder names, judged before anything
// is made, read or written there: the folder on this computer to use, or,
// for a value that names none for sure, why it is not used, in words for
// the user. A folder is named by its absolute path after the access scheme
// "file" and without a host, as the program writes the settings itself
// ("file++xml:/data/Patients", "file:///data/BinaryData"). A relative path
// would lead to another folder depending on where the program was started,
// and "file://name/x" has a host part, which names a computer ("localhost"
// this one): neither is used, not even with "localhost", and nothing is
// made, read or written anywhere in their place.
class KRV_CORE_EXPORT RepositoryLocation
{
public:
    // A repository, as the setting of its folder is judged.
    struct Repository
    {
        QString settingsKey;
        // What the user is told it is: "patient repository".
        QString description;
        // The codec of its tree files ("xml"); empty for a repository whose
        // files are read by codecs of their own (binary data).
        QString codec;
        // The folder the program would take when no setting named one; an
        // example in the words of a value that names no path at all.
        QString defaultFolder;
    };

    RepositoryLocation(const Repository& repository, const QString& value);

    const QString& settingsKey() const { return m_settingsKey; }
    const QString& value() const { return m_value; }
    const QString& description() const { return m_description; }
    // The folder on this computer, absolute and clean; empty when the value
    // names none that is used.
    const QString& folder() const { return m_folder; }
    // Why the value is not used, in one paragraph for the user: the
    // setting, the value, what the program does with it and how a folder
    // is named. Empty when a folder is named.
    const QString& problem() const { return m_problem; }

    // Whether the path of location would lead elsewhere than to the folder
    // it seems to name: it has no scheme, or names a local file by a
    // relative or empty path or under a host. Code that works on the path
    // alone must not be given it.
    static bool leadsElsewhere(const URI& location);

private:
    // The words after "The setting ... names ...", and the absolute path of
    // the example.
    void judge(const URI& location, const Repository& repository, QString* what, QString* example) const;

    QString m_settingsKey;
    QString m_value;
    QString m_description;
    QString m_folder;
    QString m_problem;
};

} // namespace krv
