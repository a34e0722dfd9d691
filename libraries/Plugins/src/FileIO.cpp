#include "FileIO.h"

#include "Base/CaFactory.h"
#include "Base/GUID.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "FileReplacement.h"
#include "IO/FolderPath.h"
#include "IO/OpenFolder.h"
#include "IO/PlainFileName.h"
#include "IO/OpenedFolder.h"
#include "IO/SystemCall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

class FileIOFactory : public CaFactory<IO>::Factory
{
public:
    FileIOFactory() { IO::getFactory().registerFactory("file", this); }
    IO* createInstance() override { return new FileIO; }
};

QString pathOf(const krv::URI& uri)
{
    return uri.path(QUrl::FullyDecoded);
}

// Where the bytes of the file at uri are read, written or removed: through
// the folder given, where the file lies directly in it. Messages name
// pathOf(uri).
QString reachedPathOf(const krv::URI& uri, const krv::OpenedFolder* folder)
{
    return folder ? folder->reach(pathOf(uri)) : pathOf(uri);
}

const std::string& removalErrorId(int number)
{
    switch (number) {
    case EPERM:
    case EACCES:
    case EFAULT:
    case EBUSY:
    case EROFS:
        return IO::permissionError;
    case ENOENT:
    case EIO:
    case ENOMEM:
    case ELOOP:
        return IO::connectionError;
    case EISDIR:
        return IO::uriNotFoundError;
    default:
        return IO::invalidDataError;
    }
}

// The longest file name, in bytes, that the file system of directory takes.
qint64 nameLimit(const QString& directory)
{
    constexpr qint64 usual = 255;
    const long limit = ::pathconf(QFile::encodeName(directory).constData(), _PC_NAME_MAX);
    return limit > 0 ? limit : usual;
}

// prefix + "_" + unique, with as much of the prefix as the file system
// takes beside the unique part: ids are free text and may be long.
QString fittingName(const QString& directory, QString prefix, const QString& unique)
{
    const qint64 room = std::max<qint64>(
        0, nameLimit(directory) - QFile::encodeName(QLatin1Char('_') + unique).size());
    // Every character takes at least one byte.
    if (prefix.size() > room)
        prefix.truncate(static_cast<int>(room));
    while (QFile::encodeName(prefix).size() > room)
        prefix.chop(1);
    // Never half a character.
    if (!prefix.isEmpty() && QChar(prefix.back()).isHighSurrogate())
        prefix.chop(1);
    return prefix + QLatin1Char('_') + unique;
}

} // namespace

FileIO::~FileIO() = default;

CaError FileIO::list(const krv::URI& uri, std::vector<krv::URI>& entries) const
{
    QDir directory(pathOf(uri));
    directory.makeAbsolute();
    if (!directory.isReadable()) {
        if (!directory.exists())
            return CaError(uriNotFoundError, "Directory does not exist: " + pathOf(uri).toStdString());
        // There, but not to be read: the system says why.
        const QByteArray path = QFile::encodeName(directory.path());
        DIR* opened = ::opendir(path.constData());
        const int failure = opened ? EACCES : errno;
        if (opened)
            ::closedir(opened);
        return CaError(permissionError,
                       "The folder " + pathOf(uri).toStdString() + " could not be read: " + std::strerror(failure));
    }
    for (const QString& name : directory.entryList())
        entries.push_back(krv::URI::createFileURI(QString(), directory.filePath(name)));
    return CaError::nullError;
}

CaError FileIO::loadStream(const krv::URI& uri, std::istringstream& in, const krv::OpenedFolder* folder) const
{
    if (in.fail() || !checkUri(uri))
        return CaError(invalidDataError);
    const QString path = pathOf(uri);
    QFile file(reachedPathOf(uri, folder));
    if (!file.open(QIODevice::ReadOnly))
        return CaError(uriNotFoundError, path.toStdString());
    const qint64 size = file.size();
    const QByteArray bytes = file.read(size);
    if (bytes.size() != size) {
        return CaError(connectionError, path.toStdString() + ": read " + std::to_string(bytes.size())
                                            + " of " + std::to_string(size) + " bytes: "
                                            + file.errorString().toStdString());
    }
    in.str(bytes.toStdString());
    // Pre-checked for failure: what is left to clear is an end-of-stream
    // mark that would hide the new content.
    in.clear();
    return CaError::nullError;
}

CaError FileIO::storeStream(const krv::URI& uri, std::ostringstream& out, const krv::OpenedFolder* folder) const
{
    if (out.fail() || !checkUri(uri))
        return CaError(invalidDataError);
    const QString path = pathOf(uri);
    FileReplacement target(reachedPathOf(uri, folder));
    // The system's reason goes with the path: a folder that opens but may
    // not be written is no missing file.
    if (!target.open())
        return CaError(uriNotFoundError, path.toStdString() + ": " + target.errorString().toStdString());
    const std::string bytes = out.str();
    const auto size = static_cast<qint64>(bytes.size());
    if (target.device().write(bytes.data(), size) != size || !target.commit())
        return CaError(connectionError, path.toStdString() + ": " + target.errorString().toStdString());
    return CaError::nullError;
}

CaError FileIO::remove(const krv::URI& uri, const krv::OpenedFolder* folder) const
{
    if (!checkUri(uri))
        return CaError(invalidDataError);
    if (krv::SystemCall::unlinkAt(AT_FDCWD, QFile::encodeName(reachedPathOf(uri, folder)).constData(), 0) == 0)
        return CaError::nullError;
    const int number = errno;
    return CaError(removalErrorId(number), std::strerror(number));
}

bool FileIO::isLocal() const
{
    return true;
}

krv::URI FileIO::_createUri(const krv::URI& repository, QString prefix)
{
    if (!krv::isPlainFileName(prefix)) {
        KRV_ERROR << "File name prefix '" << prefix
                  << "' refused: it must not contain path separators or control characters, or be '..'.";
        return krv::URI();
    }
    const QString directory = pathOf(repository);
    if (!krv::makePrivateFolderPath(directory))
        return krv::URI();
    const QString name = fittingName(directory, prefix, krv::GUID::guid());
    return krv::URI(QStringLiteral("file"), repository.filterScheme(), QString(), QString(),
                    QDir(directory).filePath(name), QString(), QString());
}

krv::URI FileIO::_repositoryUri(const krv::URI& uri) const
{
    krv::URI repository(uri);
    repository.setPath(dirName(pathOf(uri)), QUrl::DecodedMode);
    return repository;
}

bool FileIO::checkUri(const krv::URI& uri) const
{
    return uri.isValid() && uri.accessScheme() == QLatin1String("file");
}

QString FileIO::dirName(const QString& path)
{
    return QFileInfo(path).path();
}

KRV_FACTORY_REGISTRATION(FileIOFactory)
