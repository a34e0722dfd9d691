#include "data/OCTScanLoadingUtils.h"

#include "Base/CaProgressMonitor.h"
#include "Base/Clock.h"
#include "Base/Exception.h"
#include "Data/Study.h"
#include "IO/DataTreeIO.h"
#include "IO/FileCopy.h"
#include "IO/FolderPath.h"
#include "IO/FolderWalk.h"
#include "IO/NamedRepositories.h"
#include "IO/OpenFolder.h"
#include "IO/PlainFileName.h"
#include "IO/OpenedFolder.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryPlace.h"
#include "IO/TreeRemoval.h"
#include "krvBase/QtStreamOperators.h"
#include "data/ExportImageFile.h"
#include "data/ExportXmlFile.h"
#include "data/OCTCheck.h"
#include "data/OCTDecoderHeidelbergXML.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrlQuery>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <limits>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

const char* const copyOperation = "OCTScanLoadingUtils::AutoCopyFiles";
const char* const patientOperation = "OCTScanLoadingUtils::GetPatientInfoFromXML";
const char* const timeOperation = "OCTScanLoadingUtils::GetTimeStringFromSeries";

const int lastFolderNumber = OCTScanLoadingUtils::lastCopyFolderNumber;

std::string checkMessage(const char* operation, const QString& text)
{
    return krv::oct::detail::checkMessage(__FILE__, operation, text);
}

template <class E>
[[noreturn]] void fail(const char* operation, const QString& text)
{
    throw E(checkMessage(operation, text));
}

void report(const char* operation, const QString& text)
{
    std::cout << checkMessage(operation, text) << std::endl;
}

void showCritical(const QString& title, const QString& text)
{
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
}

// The wait cursor and the installed progress monitor for the life of a copy
// shown to the user; ended early, or at the latest when the copy is left.
class CopyProgress
{
public:
    CopyProgress(bool shown, int totalSteps)
        : m_shown(shown)
    {
        if (!m_shown)
            return;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        CaProgressMonitor::getInstance()->start("Copying data files...", totalSteps, false, true, 1);
    }
    ~CopyProgress() { end(); }

    CopyProgress(const CopyProgress&) = delete;
    CopyProgress& operator=(const CopyProgress&) = delete;

    void tick()
    {
        if (m_shown)
            CaProgressMonitor::getInstance()->tick();
    }
    void end()
    {
        if (!m_shown)
            return;
        m_shown = false;
        CaProgressMonitor::getInstance()->end();
        QGuiApplication::restoreOverrideCursor();
    }

private:
    bool m_shown;
};

// The name of a new folder of copies, before its number.
QString folderBase(const QString& prefix)
{
    return prefix + krv::Clock::now().toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss"));
}

enum class FolderClaim { Created, Failed, AllTaken };

// Creates the first free folder base + "_" + n in repository; name
// receives its name (the last one tried when creating failed). Each
// candidate is created on its own, never with its parents, so that a name
// taken meanwhile by another import is skipped instead of being shared.
FolderClaim claimFolder(const krv::OpenFolder& repository, const QString& base, QString& name)
{
    const auto isFolder = [&repository](const QString& candidate) {
        struct stat status;
        return repository.targetStatus(candidate, &status) && S_ISDIR(status.st_mode);
    };
    for (int number = 1; number <= lastFolderNumber; ++number) {
        const QString candidate = base + QLatin1Char('_') + QString::number(number);
        if (isFolder(candidate))
            continue;
        name = candidate;
        if (repository.makeFolder(candidate, 0777))
            return FolderClaim::Created;
        if (!isFolder(candidate))
            return FolderClaim::Failed;
    }
    return FolderClaim::AllTaken;
}

// Why the entry name of folder, which could not be read for reason, was
// not copied.
QString whyNotCopied(const krv::OpenFolder& folder, const QString& name, bool linked, const QString& reason)
{
    if (linked)
        return QStringLiteral("It is a symbolic link, which is not followed.");
    struct stat status;
    // The look only chooses the words: nothing is opened by it.
    if (folder.entryStatus(name, &status) && S_ISDIR(status.st_mode))
        return QStringLiteral("It is a folder, not a file.");
    return reason;
}

// Copies the file name of source into target under its name; false, with
// why, when it cannot. made is the copy's status.
bool copyOne(const krv::OpenFolder& source, const QString& name, const krv::OpenFolder& target, QString* reason,
             struct stat* made)
{
    bool linked = false;
    const krv::FileCopy::Result result =
        krv::FileCopy::copyNew(source, name, target, name, std::numeric_limits<qint64>::max(), *reason, &linked);
    if (result == krv::FileCopy::Unreadable)
        *reason = whyNotCopied(source, name, linked, *reason);
    if (result != krv::FileCopy::Done)
        return false;
    if (target.entryStatus(name, made))
        return true;
    *reason = krv::OpenFolder::systemReason(errno);
    return false;
}

} // namespace

QStringList OCTScanLoadingUtils::AutoCopyFiles(const krv::OpenFolder& source, const QStringList& names,
                                               const QString& defaultFolder, bool showMessages, const QString& prefix)
{
    KRV_OCT_CHECK(defaultFolder.isEmpty(), copyOperation, QStringLiteral("Default folder is empty."));

    QDir absoluteDefault(defaultFolder);
    absoluteDefault.makeAbsolute();
    // A repository's folder is had only compared, and never made here: a
    // folder that went is not made again under its name. Any other folder
    // is the caller's, made when it is missing.
    const krv::RepositoryPlace place = krv::NamedRepositories::placeOfFolder(absoluteDefault.path());
    if (place.isValid()) {
        // The folder a setting names is that setting's, in its words; one it
        // named before, the folder the program used.
        const bool named = place.folder() == krv::RepositoryFolders::namedFolder(place.repository());
        const krv::RepositoryFolder repository =
            named ? krv::RepositoryFolders::open(place.repository(), krv::RepositoryFolders::Teller::Caller)
                  : place.open(krv::RepositoryPlace::Part::Tree);
        if (!repository.isUsable()) {
            const QString text = QStringLiteral("Could not copy into %1: %2")
                                     .arg(absoluteDefault.path(), repository.refusalWords());
            if (!showMessages)
                fail<krv::IOFailure>(copyOperation, text);
            showCritical(QStringLiteral("Creating Directory"), text);
            return QStringList();
        }
        return AutoCopyFiles(source, names, repository.folder(), showMessages, prefix);
    }
    // Made where the new folder's path below is made absolute: both resolve
    // a relative default folder against the working directory.
    if (!QFileInfo::exists(defaultFolder) && !krv::makePrivateFolderPath(defaultFolder)) {
        if (!showMessages)
            fail<krv::IOFailure>(copyOperation, QStringLiteral("Could not create directory %1").arg(defaultFolder));
        showCritical(QStringLiteral("Creating Directory"),
                     "Directory (" + defaultFolder + ") could not be created! Giving up...");
        return QStringList();
    }
    const krv::OpenedFolder chosen =
        krv::OpenedFolder::chosen(krv::URI::createFileURI(QString(), absoluteDefault.path()));
    const krv::OpenFolder& folder = chosen.folder();
    if (!folder.isOpen()) {
        // No folder can be made in what is no folder.
        const QString first = absoluteDefault.path() + QLatin1Char('/') + folderBase(prefix) + QStringLiteral("_1/");
        if (!showMessages) {
            fail<krv::IOFailure>(copyOperation, QStringLiteral("Could not create directory %1 in default folder %2")
                                                    .arg(first, defaultFolder));
        }
        showCritical(QStringLiteral("Creating Directory"), "Directory (" + first + ") could not be created!");
        return QStringList();
    }
    return AutoCopyFiles(source, names, folder, showMessages, prefix);
}

QStringList OCTScanLoadingUtils::AutoCopyFiles(const krv::OpenFolder& source, const QStringList& names,
                                               const krv::OpenFolder& repository, bool showMessages,
                                               const QString& prefix)
{
    const QString base = folderBase(prefix);
    QString name;
    switch (claimFolder(repository, base, name)) {
    case FolderClaim::Created:
        break;
    case FolderClaim::Failed:
        if (!showMessages) {
            fail<krv::IOFailure>(copyOperation, QStringLiteral("Could not create directory %1 in default folder %2")
                                                    .arg(repository.pathOf(name) + QLatin1Char('/'),
                                                         repository.path()));
        }
        showCritical(QStringLiteral("Creating Directory"),
                     "Directory (" + repository.pathOf(name) + "/) could not be created!");
        return QStringList();
    case FolderClaim::AllTaken: {
        // Without a free number the folder and the file names would run
        // together into names beside the intended folder.
        const QString text = QStringLiteral("No free directory name %1_1 to %1_%2 in default folder %3")
                                 .arg(repository.pathOf(base), QString::number(lastFolderNumber), repository.path());
        if (!showMessages)
            fail<krv::IOFailure>(copyOperation, text);
        showCritical(QStringLiteral("Creating Directory"), text);
        return QStringList();
    }
    }
    // The copies go into the folder made, as opened: whatever takes its
    // name or the repository's meanwhile gets none of them.
    const QString folderPath = repository.pathOf(name);
    QString reason;
    const krv::OpenFolder folder = krv::FolderWalk::openFolder(repository, name, &reason);
    struct stat made;
    if (!folder.isOpen() || !folder.status(&made)) {
        const QString text = QStringLiteral("Could not open directory %1/: %2").arg(folderPath, reason);
        if (!showMessages)
            fail<krv::IOFailure>(copyOperation, text);
        showCritical(QStringLiteral("Creating Directory"), text);
        return QStringList();
    }
    QStringList copied;
    try {
        copied = copyFiles(source, names, folder, folderPath, showMessages);
    } catch (const krv::IOFailure&) {
        // A half-filled folder would look like a complete import.
        QStringList left;
        krv::TreeRemoval::removeTree(repository, name, made, &left);
        throw;
    }
    if (copied.isEmpty() && !names.isEmpty()) {
        QStringList left;
        krv::TreeRemoval::removeTree(repository, name, made, &left);
    }
    return copied;
}

QString OCTScanLoadingUtils::copyFolderBase(const QString& prefix)
{
    return folderBase(prefix);
}

QStringList OCTScanLoadingUtils::copyFiles(const krv::OpenFolder& source, const QStringList& names,
                                           const krv::OpenFolder& target, const QString& folderPath,
                                           bool showMessages)
{
    CopyProgress progress(showMessages, names.size());
    QStringList copied;
    // The copies made, each as it was made, to be removed again when a
    // later file cannot be copied.
    std::vector<std::pair<QString, struct stat>> made;
    const auto removeMade = [&] {
        for (const auto& [fileName, status] : made)
            target.removeEntry(fileName, status);
    };
    for (const QString& fileName : names) {
        const QString newPath = folderPath + QLatin1Char('/') + fileName;
        const bool alreadyThere = std::any_of(made.cbegin(), made.cend(),
                                              [&fileName](const auto& entry) { return entry.first == fileName; });
        if (!alreadyThere) {
            QString reason;
            struct stat status;
            if (!copyOne(source, fileName, target, &reason, &status)) {
                progress.end();
                removeMade();
                // Named by the file alone: the folder of the copies goes
                // again with the copies made, or was never put in place.
                const QString text = QStringLiteral("Could not copy file %1. Reason: %2")
                                         .arg(source.pathOf(fileName), reason);
                if (!showMessages)
                    throw krv::IOFailure(text.toStdString());
                showCritical(QStringLiteral("Copying File Error"), text + QStringLiteral("\nNothing was copied."));
                return QStringList();
            }
            made.emplace_back(fileName, status);
            report(copyOperation, "file exists: " + newPath);
        }
        report(copyOperation, "new file location: " + newPath);
        copied.append(newPath);
        progress.tick();
    }
    return copied;
}

namespace {

// The patient's name and birth date of the bytes of an export XML, which
// are cleared once parsed; the document parsed is handed out as well.
void parsePatientInfo(QByteArray& bytes, QString& name, QDate& birthDate, QDomDocument* document)
{
    QDomDocument parsed;
    QString unparsed;
    if (!OCTDecoderHeidelbergXML::parseDocument(bytes, parsed, &unparsed)) {
        fail<krv::ParsingError>(patientOperation, QStringLiteral("Could not set XML as content type. %1")
                                                      .arg(krv::oct::ExportXmlFile::sentence(unparsed)));
    }
    // Up to the guard's limit: not kept beside the document.
    bytes.clear();
    if (document)
        *document = parsed;
    OCTScanLoadingUtils::GetPatientInfoFromXML(parsed, name, birthDate);
}

} // namespace

void OCTScanLoadingUtils::GetPatientInfoFromXML(const QString& xmlPath, QString& name, QDate& birthDate,
                                                QDomDocument* document)
{
    // Read as the decoder reads it, so that the patient's name here and in
    // the scan's meta information are the same text.
    QByteArray bytes;
    const QString unread = krv::oct::ExportXmlFile::readBytes(xmlPath, bytes);
    if (!unread.isEmpty()) {
        fail<krv::IOFailure>(patientOperation, QStringLiteral("Error opening path to XML: %1. %2")
                                                   .arg(xmlPath, krv::oct::ExportXmlFile::sentence(unread)));
    }
    parsePatientInfo(bytes, name, birthDate, document);
}

void OCTScanLoadingUtils::GetPatientInfoFromXML(const krv::OpenFolder& folder, const QString& xmlName,
                                                QString& name, QDate& birthDate, QDomDocument* document)
{
    QByteArray bytes;
    const QString unread = krv::oct::ExportXmlFile::readBytes(folder, xmlName, bytes);
    if (!unread.isEmpty()) {
        fail<krv::IOFailure>(patientOperation, QStringLiteral("Error opening path to XML: %1. %2")
                                                   .arg(folder.pathOf(xmlName), krv::oct::ExportXmlFile::sentence(unread)));
    }
    parsePatientInfo(bytes, name, birthDate, document);
}

void OCTScanLoadingUtils::GetPatientInfoFromXML(const QDomDocument& document, QString& name, QDate& birthDate)
{
    const QDomNodeList lastNames = document.elementsByTagName(QStringLiteral("LastName"));
    const QDomNodeList firstNames = document.elementsByTagName(QStringLiteral("FirstNames"));
    const QDomNodeList birthDates = document.elementsByTagName(QStringLiteral("Birthdate"));

    if (birthDates.isEmpty()) {
        fail<krv::ParsingError>(patientOperation,
                                QStringLiteral("Got no birthdate from XML, the XML might not be an HRA export."));
    }
    const QDomElement date = birthDates.at(0).firstChildElement(QStringLiteral("Date"));
    if (date.isNull()) {
        fail<krv::ParsingError>(patientOperation,
                                QStringLiteral("Got empty birthdate from XML, the XML might not be an HRA export."));
    }
    birthDate = QDate(date.firstChildElement(QStringLiteral("Year")).text().toInt(nullptr, 10),
                      date.firstChildElement(QStringLiteral("Month")).text().toInt(nullptr, 10),
                      date.firstChildElement(QStringLiteral("Day")).text().toInt(nullptr, 10));

    if (!firstNames.isEmpty()) {
        const QString text = firstNames.at(0).toElement().text();
        if (text.isEmpty()) {
            fail<krv::ParsingError>(patientOperation,
                                    QStringLiteral("Got no first name from XML, the XML might not be an HRA export."));
        }
        name = text;
        report(patientOperation, text);
    }
    if (!lastNames.isEmpty()) {
        const QString text = lastNames.at(0).toElement().text();
        if (text.isEmpty()) {
            fail<krv::ParsingError>(patientOperation,
                                    QStringLiteral("Got no last name from XML, the XML might not be an HRA export."));
        }
        name += QLatin1Char(' ') + text;
        report(patientOperation, text);
    }
}

namespace {

// The ExamURL element of an Image element; null when it has none.
QDomNode examUrlOf(const QDomNode& image)
{
    return image.namedItem(QStringLiteral("ImageData")).namedItem(QStringLiteral("ExamURL"));
}

// The file name that an image reference names; empty when it names no
// plain file ("", ".", "..").
QString plainImageName(const QString& reference)
{
    // The device writes folders of its own machine, with either
    // separator: only the file name is meaningful beside the XML file,
    // and no reference may lead out of the export's folder.
    const QString name = krv::oct::exportImageFileName(reference);
    if (name.isEmpty() || name == QLatin1String(".") || !krv::isPlainFileName(name))
        return QString();
    return name;
}

} // namespace

QStringList OCTScanLoadingUtils::getImageFileNames(const QDomElement& element, QStringList* refused)
{
    QStringList names;
    const QDomNodeList images = element.elementsByTagName(QStringLiteral("Image"));
    for (int i = 0; i < images.size(); ++i) {
        const QDomNode url = examUrlOf(images.at(i));
        if (url.isNull())
            continue;
        const QString reference = url.toElement().text();
        const QString name = plainImageName(reference);
        if (!name.isEmpty())
            names.append(name);
        else if (refused)
            refused->append(reference);
    }
    return names;
}

QString OCTScanLoadingUtils::describeSeries(const QDomElement& series)
{
    const QDomElement modality = OCTDecoderHeidelbergXML::firstElementByTag(series, QStringLiteral("Modality"));
    const QDomElement type = OCTDecoderHeidelbergXML::firstElementByTag(series, QStringLiteral("Type"));
    QString kind = type.isNull() ? QStringLiteral("without type") : QLatin1Char('"') + type.text() + QLatin1Char('"');
    if (modality.isNull())
        kind += QStringLiteral(" (no modality)");
    else if (modality.text() != QLatin1String("OCT"))
        kind += QStringLiteral(" (modality \"%1\")").arg(modality.text());
    return kind;
}

QString OCTScanLoadingUtils::GetTimeStringFromSeries(const QDomElement& element)
{
    if (element.tagName() != QLatin1String("Series"))
        fail<krv::ParsingError>(timeOperation, QStringLiteral("Dom element is not Series"));
    const QDomElement image = OCTDecoderHeidelbergXML::firstElementByTag(element, QStringLiteral("Image"));
    const QDomElement time = OCTDecoderHeidelbergXML::firstElementByTag(image, QStringLiteral("AcquisitionTime"));
    if (image.isNull() || time.isNull())
        return QString();
    const auto part = [&time](const QString& tag, const QString& missing) {
        const QDomElement found = OCTDecoderHeidelbergXML::firstElementByTag(time, tag);
        return found.isNull() ? missing : found.text().left(2);
    };
    return part(QStringLiteral("Hour"), QStringLiteral("HH")) + QLatin1Char(':')
           + part(QStringLiteral("Minute"), QStringLiteral("MM")) + QLatin1Char(':')
           + part(QStringLiteral("Second"), QStringLiteral("SS"));
}

namespace {

bool isLocalizer(const QDomElement& image)
{
    // Told apart as the decoder tells them apart.
    const QDomElement type = OCTDecoderHeidelbergXML::firstElementByTag(
        OCTDecoderHeidelbergXML::firstElementByTag(image, QStringLiteral("ImageType")), QStringLiteral("Type"));
    return !type.isNull() && type.text() == QLatin1String("LOCALIZER");
}

// Why the entry name of the export's folder cannot be copied, by a look
// that follows no link; empty for a regular file.
QString whyNotThere(const krv::OpenFolder& folder, const QString& name)
{
    struct stat status;
    if (!folder.entryStatus(name, &status))
        return krv::OpenFolder::systemReason(errno);
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("It is a symbolic link, which is not followed.");
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("It is a folder, not a file.");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("It is not a regular file.");
    return QString();
}

} // namespace

OCTScanLoadingUtils::ExportFiles OCTScanLoadingUtils::exportFiles(const krv::OpenFolder& folder,
                                                                  const QString& xmlName, const QDomElement& element)
{
    ExportFiles files;
    const QDomNodeList images = element.elementsByTagName(QStringLiteral("Image"));
    for (int i = 0; i < images.size(); ++i) {
        const QDomElement image = images.at(i).toElement();
        const QDomNode url = examUrlOf(image);
        if (url.isNull())
            continue;
        const QString reference = url.toElement().text();
        const QString name = plainImageName(reference);
        if (!isLocalizer(image)) {
            if (name.isEmpty())
                files.refused << reference;
            else
                files.names << name;
            continue;
        }
        const QString why = name.isEmpty() ? QStringLiteral("It names no file in the export's folder.")
                                           : whyNotThere(folder, name);
        if (!why.isEmpty())
            files.leftOut.append({name.isEmpty() ? reference : folder.pathOf(name), why});
        else
            files.names << name;
    }
    files.names << xmlName;
    return files;
}

QString OCTScanLoadingUtils::studyItemOfSeries(const Study& study, const QString& seriesId)
{
    std::vector<Data*> items;
    study.getAllData(items);
    for (Data* item : items) {
        if (!item || !item->isA("OCTScan"))
            continue;
        const krv::URI uri = item->getUri(QStringLiteral("OCTScanURI"));
        if (uri.isValid() && OCTDecoderHeidelbergXML::seriesIdOf(uri) == seriesId)
            return study.getDataId(item);
    }
    return QString();
}

QString OCTScanLoadingUtils::findXMLFile(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
            return path;
    }
    return QString();
}

namespace {

krv::URI fileUri(const QString& codecScheme, const QString& path)
{
    krv::URI uri;
    uri.setScheme(QStringLiteral("file"), QString(), codecScheme);
    uri.setPath(path, QUrl::DecodedMode);
    return uri;
}

} // namespace

krv::URI OCTScanLoadingUtils::scanUri(const QString& xmlPath, const QString& seriesId)
{
    krv::URI uri = fileUri(QStringLiteral("hra"), xmlPath);
    QUrlQuery query;
    // The query takes "%" as the start of an escape; every other character
    // it escapes itself. The decoder decodes the value once
    // (OCTDecoderHeidelbergXML::seriesIdOf), so "%2e" stays "%2e".
    query.addQueryItem(QStringLiteral("seriesId"), QString(seriesId).replace(QLatin1Char('%'), QLatin1String("%25")));
    uri.setQuery(query);
    return uri;
}

krv::URI OCTScanLoadingUtils::imageUri(const QString& path)
{
    return fileUri(QStringLiteral("dummy"), path);
}
