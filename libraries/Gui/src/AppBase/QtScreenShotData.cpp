/*
 * Keeps a picture in memory and moves it as PNG bytes between there, a location in the data
 * repository and a plain file in a configurable folder. Setting a picture gives it a new location,
 * and storing later writes to the one filed under payloadId, so the setter has to run before a
 * store can succeed. Storing first decides which opened folder the write goes through and then
 * hands over to doBinSave. Reading back happens on demand, when a picture is asked for and none is
 * in memory. The static functions that write plain files use neither the item nor its location.
 */
#include "AppBase/QtScreenShotData.h"

#include "Base/CaFactory.h"
#include "Base/LogLine.h"
#include "Base/Settings.h"
#include "Base/ErrorWords.h"
#include "Base/URI.h"
#include "IO/DataTreeIO.h"
#include "IO/IOManager.h"
#include "IO/NamedRepositories.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryPlace.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include <sstream>
#include <string>

namespace {

const QString payloadId = QStringLiteral("screenShot");
const QString pictureSuffix = QStringLiteral(".png");
const char* const locationKey = "Korvel/Application/ScreenshotLocation";

// Creating one instance is enough to register the class: the constructor enters the object in the
// Data registry under classId.
class QtScreenShotDataFactory : public CaFactory<Data>::Factory
{
public:
    QtScreenShotDataFactory() { Data::getFactory().registerFactory(QtScreenShotData::classId(), this); }
    Data* createInstance() override { return new QtScreenShotData; }
};

// QPixmap shares its pixels until one side is changed, so this copy is cheap and still independent
// of the source.
std::unique_ptr<QPixmap> copyOf(const std::unique_ptr<QPixmap>& image)
{
    return image ? std::make_unique<QPixmap>(*image) : nullptr;
}

} // namespace

KRV_FACTORY_REGISTRATION(QtScreenShotDataFactory)

QtScreenShotData::QtScreenShotData() = default;

QtScreenShotData::QtScreenShotData(const QtScreenShotData& other) : Data(other), m_image(copyOf(other.m_image)) {}

QtScreenShotData& QtScreenShotData::operator=(const QtScreenShotData& other)
{
    if (this != &other) {
        m_image = copyOf(other.m_image);
        Data::operator=(other);
    }
    return *this;
}

QtScreenShotData::~QtScreenShotData() = default;

_krv::StringMixer QtScreenShotData::classId()
{
    return "QtScreenShotData";
}

_krv::StringMixer QtScreenShotData::getClassId() const
{
    return classId();
}

bool QtScreenShotData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

CaError QtScreenShotData::doBinSave(const krv::OpenedFolder* folder) const
{
    // Having no picture counts as success here, so a caller that must tell "stored" from "nothing
    // to store" has to check hasImage itself, as saveImage does.
    if (!hasImage())
        return CaError::nullError;
    const krv::URI uri = getUri(payloadId);
    if (!uri.isValid()) {
        KRV_ERROR << "QtScreenShotData: No URI found.";
        return CaError(uriNotValidError);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    m_image->save(&buffer, "PNG");
    // The stream starts out holding the bytes with its write position at the front, so anything
    // inserted into it would overwrite the PNG data.
    std::ostringstream out(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    return IOManager::storeStream(uri, out, folder);
}

void QtScreenShotData::setScreenShot(QPixmap pixmap, const krv::OpenedFolder* folder)
{
    setScreenShot(std::move(pixmap), payloadId, folder);
}

void QtScreenShotData::setScreenShot(QPixmap pixmap, const QString& uriId, const krv::OpenedFolder* folder)
{
    m_image = std::make_unique<QPixmap>(std::move(pixmap));
    // The old location goes before the null check, so setting a null pixmap leaves the item with
    // neither a picture nor a location under this id.
    deleteUri(uriId);
    if (m_image->isNull() || newUri(uriId, QString(), folder) != CaError::nullError)
        return;
    // Named as what it holds, so that the file opens as a picture wherever
    // it is copied to.
    krv::URI location = getUri(uriId);
    // Reading the path decoded and setting it in decoded mode keeps a literal percent sign in a
    // folder name from being taken for an escape.
    location.setPath(location.path(QUrl::FullyDecoded) + pictureSuffix, QUrl::DecodedMode);
    setUri(uriId, location);
}

QPixmap QtScreenShotData::screenShot()
{
    const krv::URI uri = getUri(payloadId);
    // A failed load leaves the picture null, so the next call tries the repository again.
    if (!hasImage() && uri.isValid()) {
        std::istringstream in;
        if (IOManager::loadStream(uri, in) == CaError::nullError) {
            const std::string bytes = in.str();
            if (!m_image)
                m_image = std::make_unique<QPixmap>();
            m_image->loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
        }
    }
    return m_image ? *m_image : QPixmap();
}

CaError QtScreenShotData::storeInRepository(const krv::OpenedFolder* folder) const
{
    if (!hasImage())
        return CaError::nullError;
    const krv::URI uri = getUri(payloadId);
    if (!uri.isValid()) {
        // No location was given: the patient repository's folder could not
        // be used then, or still cannot.
        const krv::RepositoryFolder patients =
            krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::Patients, krv::RepositoryFolders::Teller::Caller);
        // With a usable folder, doBinSave still meets the invalid URI and returns
        // uriNotValidError; this branch therefore ends in an error either way, and only the reason
        // differs.
        return patients.isUsable() ? doBinSave() : patients.refusal();
    }
    // Given the folder it was named in already (the screenshot dialog,
    // which compared the folder of the patient's repository).
    const QString folderPath = QFileInfo(uri.path(QUrl::FullyDecoded)).absolutePath();
    // Only the immediate parent is compared: for /data/p1/a.png the folder must be at /data/p1.
    if (folder && folder->isAt(folderPath))
        return doBinSave(folder);
    // A file of a repository's folder goes into that folder as compared,
    // whatever the setting names by now, and nowhere while it cannot be
    // used; any other by its path, as binary parts elsewhere are written.
    const krv::RepositoryPlace place = krv::NamedRepositories::placeOfFolder(folderPath);
    if (!place.isValid())
        return doBinSave();
    const krv::RepositoryFolder compared = place.open(krv::RepositoryPlace::Part::Tree);
    if (!compared.isUsable())
        return compared.refusal();
    // The opened folder is a local passed by address, so it has to live until doBinSave returns.
    return doBinSave(&compared);
}

bool QtScreenShotData::saveImage(const QString& fileName)
{
    if (!hasImage())
        return false;
    const CaError stored = storeInRepository();
    if (stored != CaError::nullError)
        KRV_UERROR << "The screenshot could not be stored with the patient. Reason: " << krv::errorWords(stored);
    // The plain file is written even when the repository store failed, and its own failure does
    // not change the return value.
    if (!fileName.isEmpty())
        saveFile(*m_image, fileName);
    return stored == CaError::nullError;
}

void QtScreenShotData::saveFile(const QPixmap& pixmap, const QString& fileName)
{
    QString error;
    // An empty path is the sign of failure, and writeFile fills error before each such return.
    if (writeFile(pixmap, fileName, &error).isEmpty()) {
        KRV_ERROR << error;
        KRV_UERROR << error;
    }
}

QString QtScreenShotData::writeFile(const QPixmap& pixmap, const QString& fileName, QString* error)
{
    const QString location = QDir::cleanPath(screenShotLocation());
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(location)) {
        *error = QStringLiteral("The screenshot folder '%1' could not be created.").arg(location);
        return QString();
    }
    // The suffix is appended, not substituted, so "scan.1" becomes "scan.1.png".
    const QString path = QDir(location).filePath(fileName + pictureSuffix);
    QImageWriter writer(path, "png");
    if (!writer.write(pixmap.toImage())) {
        *error = QStringLiteral("The screenshot '%1' could not be written: %2").arg(path, writer.errorString());
        return QString();
    }
    return path;
}

QString QtScreenShotData::screenShotLocation()
{
    return krv::Settings::get(locationKey, QDir::homePath() + QStringLiteral("/Desktop/"));
}
