/*
 * Turns a setting's value into either a folder to use or a paragraph that tells the user why there
 * is none. The constructor parses the value and hands it to judge, which refuses by filling in a
 * reason and the path of an example; an empty reason means the folder is taken. The same object
 * therefore never has both a folder and a problem. leadsElsewhere is a separate, narrower test on
 * an already parsed location, for code that goes on to work with the bare path.
 */
#include "IO/RepositoryLocation.h"

#include "Base/URI.h"
#include "IO/DataTreeIO.h"

#include <QDir>

namespace krv {

namespace {

const QString fileScheme = QStringLiteral("file");

bool isAbsolute(const QString& path)
{
    return path.startsWith(QLatin1Char('/'));
}

// What comes before the path in a value of the form the program writes:
// "file++xml:", "file://".
QString prefixOf(const URI& example)
{
    // Cuts the path off the end by its length, so it relies on the path being the last part of the
    // text and encoded as it is there: "file++xml:/data" has 15 characters and its path 5, which
    // leaves "file++xml:".
    const QString text = example.toString();
    return text.left(text.size() - example.path(QUrl::FullyEncoded).size());
}

} // namespace

RepositoryLocation::RepositoryLocation(const Repository& repository, const QString& value)
    : m_settingsKey(repository.settingsKey), m_value(value), m_description(repository.description)
{
    const URI location(value);
    QString what;
    QString examplePath;
    judge(location, repository, &what, &examplePath);
    if (what.isEmpty()) {
        // Decoded, since the file system knows the name with its space and not with "%20";
        // cleaned, so that "/data//Patients/" and "/data/Patients" give the same folder.
        m_folder = QDir::cleanPath(location.path(QUrl::FullyDecoded));
        return;
    }
    // The example is built with the repository's own codec, whatever form the value had, so the
    // user can type it in as shown.
    const QString example = URI::createFileURI(repository.codec, QDir::cleanPath(examplePath)).toString();
    const QString subject = value.trimmed().isEmpty()
                                ? QStringLiteral("The setting \"%1\" names no folder for the %2")
                                      .arg(repository.settingsKey, repository.description)
                                : QStringLiteral("The setting \"%1\" names \"%2\" as the folder of the %3")
                                      .arg(repository.settingsKey, value, repository.description);
    m_problem = subject + what
                + QStringLiteral(" No folder is made for it, and no other folder is used in its place: the %1 is not "
                                 "used until the setting names its folder by an absolute path, as in \"%2\".")
                      .arg(repository.description, example);
}

// The first test that fails decides the words, and both outputs stay untouched when none does. The
// tests run from the coarsest fault to the finest, so each may rely on what the ones before it
// ruled out.
void RepositoryLocation::judge(const URI& location, const Repository& repository, QString* what,
                               QString* example) const
{
    const QString path = location.path(QUrl::FullyDecoded);
    const QString home = QDir::homePath();
    const QString fallback = repository.defaultFolder.isEmpty() ? home : repository.defaultFolder;
    const URI written = URI::createFileURI(repository.codec, fallback);
    if (path.trimmed().isEmpty() && location.host().isEmpty()) {
        *what = m_value.trimmed().isEmpty() ? QStringLiteral(".") : QStringLiteral(": no path of a folder.");
        *example = fallback;
        return;
    }
    if (location.scheme().isEmpty()) {
        *what = isAbsolute(path) ? QStringLiteral(", without \"%1\" before the path.").arg(prefixOf(written))
                                 : QStringLiteral(": a relative path, which would lead to another folder depending "
                                                  "on where the program is started.");
        *example = isAbsolute(path) ? path : home + QLatin1Char('/') + path;
        return;
    }
    if (location.accessScheme() != fileScheme) {
        *what = QStringLiteral(", which is no folder on this computer: the program reads and writes its "
                               "repositories through \"%1\" only.")
                    .arg(prefixOf(written));
        *example = isAbsolute(path) ? path : fallback;
        return;
    }
    if (!location.host().isEmpty()) {
        *what = QStringLiteral(": what follows \"file://\" up to the next \"/\" (\"%1\") is a host part, which the "
                               "program does not use, not even \"localhost\": it uses folders on this computer only, "
                               "named by their path alone.")
                    .arg(location.host());
        // "localhost" names this computer: the path is what was meant. Any
        // other name is more likely the first folder of a path that lost
        // its leading "/".
        const QString absolute = isAbsolute(path) ? path : QLatin1Char('/') + path;
        *example = location.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                       ? absolute
                       : QLatin1Char('/') + location.host() + absolute;
        return;
    }
    if (!isAbsolute(path)) {
        *what = QStringLiteral(": a relative path, which would lead to another folder depending on where the program "
                               "is started.");
        *example = home + QLatin1Char('/') + path;
        return;
    }
    // Any codec that has a reader passes, not just the repository's own. A repository without a
    // codec skips this test. The path itself is good by now, so the example keeps it and differs
    // in what comes before it.
    if (!repository.codec.isEmpty() && !DataTreeIO::getDataTreeIO(location.codecScheme())) {
        *what = location.codecScheme().isEmpty()
                    ? QStringLiteral(", without the form its files are read in (\"%1\" before the path).")
                          .arg(prefixOf(written))
                    : QStringLiteral(", to be read in the form \"%1\", which the program cannot read.")
                          .arg(location.codecScheme());
        *example = path;
        return;
    }
}

bool RepositoryLocation::leadsElsewhere(const URI& location)
{
    if (location.scheme().isEmpty())
        return true;
    // Another access scheme is no local path that could mislead, so the answer is false here,
    // although the constructor refuses such a value as a repository's folder.
    if (location.accessScheme() != fileScheme)
        return false;
    return !location.host().isEmpty() || !isAbsolute(location.path(QUrl::FullyDecoded));
}

} // namespace krv
