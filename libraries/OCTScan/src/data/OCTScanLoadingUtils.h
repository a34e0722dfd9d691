#pragma once

#include "Base/URI.h"

#include <QDate>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

class Study;

namespace krv {
class OpenFolder;
}

// Helpers for importing an export folder of the OCT device: copying it into
// the binary-data repository, reading the patient's name and birth date,
// listing the image files of a series, its acquisition time and picking the
// XML file from a list of files. No state is kept between calls.
class OCTScanLoadingUtils
{
public:
    OCTScanLoadingUtils() = delete;

    // Copies the files names of the export's folder source, as the caller
    // opened it (krv::FolderWalk), into a new folder below defaultFolder
    // named prefix + the local date and time of krv::Clock
    // ("yyyy_MM_dd_hh_mm_ss") + "_" + the first free number from 1 to 999,
    // and returns their new paths in input order (copyFiles).
    //
    // Failures: an empty defaultFolder throws krv::Assertion. With
    // showMessages the other failures are shown in a message box and the
    // result is empty; without, they throw krv::IOFailure. A failed copy
    // leaves no new folder behind, so that nothing outside the repository is
    // ever taken for a copy and no copy stays that no item names. A
    // defaultFolder that is a repository's folder (the binary data folder)
    // is worked in as opened and compared (krv::RepositoryFolder), and never
    // made: one that went is not made again under its name, and the failure
    // says so.
    static QStringList AutoCopyFiles(const krv::OpenFolder& source, const QStringList& names,
                                     const QString& defaultFolder, bool showMessages, const QString& prefix);
    // The same into a folder that the caller opened (the binary data
    // repository's folder as compared: krv::RepositoryFolder): the new folder
    // is made in it and the files are copied into that, each step relative
    // to what was opened, so that the copies land there whatever has either
    // folder's name meanwhile. The paths returned are below
    // repository.path(), the folder's path as the caller named it.
    static QStringList AutoCopyFiles(const krv::OpenFolder& source, const QStringList& names,
                                     const krv::OpenFolder& repository, bool showMessages, const QString& prefix);
    // The name of a new folder of copies before its number: prefix and the
    // local date and time of krv::Clock ("yyyy_MM_dd_hh_mm_ss"); its
    // numbers go from 1 to lastCopyFolderNumber.
    static QString copyFolderBase(const QString& prefix);
    static constexpr int lastCopyFolderNumber = 999;

    // Copies the files names of the folder source into target, a new, empty
    // folder that the caller made for them, whose path (for the paths
    // returned and for messages) is folderPath; returns their new paths
    // (folderPath + "/" + name) in input order. A file keeps its name; a
    // name listed twice is copied once. Each file is opened from source's
    // descriptor, never through a link, and checked to be a regular file on
    // the descriptor it is copied from: whatever another user put under its
    // name since it was looked at is not read. A file that cannot be copied
    // is named with the system's reason ("No such file or directory", "No
    // space left on device") or the import's ("It is a symbolic link, which
    // is not followed."); the copies made before it are removed again, the
    // result is empty and the failure is shown or thrown as by AutoCopyFiles.
    static QStringList copyFiles(const krv::OpenFolder& source, const QStringList& names,
                                 const krv::OpenFolder& target, const QString& folderPath, bool showMessages);

    // name becomes the first names, a blank and the last name of the export
    // (a part missing from the export keeps name's value or adds nothing);
    // birthDate the patient's birth date, set before the name is checked.
    // Throws krv::IOFailure when the file cannot be read as an export XML
    // (krv::oct::ExportXmlFile; the message says why) and krv::ParsingError
    // when it is no export or a name part is empty. With document, the
    // parsed file is handed out as well (once parsed, before the names are
    // checked), so that an import reads and parses the file only once.
    static void GetPatientInfoFromXML(const QString& xmlPath, QString& name, QDate& birthDate,
                                      QDomDocument* document = nullptr);
    // The same of the export XML xmlName of its folder as the caller opened
    // it: the file is opened from the folder's descriptor, never through a
    // link (krv::oct::ExportXmlFile).
    static void GetPatientInfoFromXML(const krv::OpenFolder& folder, const QString& xmlName, QString& name,
                                      QDate& birthDate, QDomDocument* document = nullptr);
    // The same of an export already parsed; throws krv::ParsingError only.
    static void GetPatientInfoFromXML(const QDomDocument& document, QString& name, QDate& birthDate);

    // The file names that the Image elements below element refer to, in
    // document order, without any folder; references that name no file
    // ("", ".", "..") are left out, and appended to refused when given, so
    // that an import can say what it did not take.
    static QStringList getImageFileNames(const QDomElement& element, QStringList* refused = nullptr);

    // A Series element as the user would name it: its type in quotation
    // marks ("without type" when it has none), followed by its modality when
    // that is missing or not OCT.
    static QString describeSeries(const QDomElement& series);

    // "hour:minute:second" of the first image of a Series element, each part
    // cut to two characters ("HH", "MM", "SS" when missing); empty when the
    // series has no image or acquisition time. Throws krv::ParsingError for
    // any other element.
    static QString GetTimeStringFromSeries(const QDomElement& element);

    // A file of the export that is left out, and why.
    struct MissingFile
    {
        QString path;
        QString reason;
    };

    // What of an export is copied for a scan.
    struct ExportFiles
    {
        // The names of the files to copy in the export's folder: the images,
        // in document order, as often as the export names them (the copy
        // copies each once), and the XML file last.
        QStringList names;
        // The localizer images that are left out, with why: the decoder
        // does without one.
        QList<MissingFile> leftOut;
        // The references of other images that name no file in the export's
        // folder: the scan is refused.
        QStringList refused;
    };

    // The files of the images below element (a series, or the document for
    // every series of the export) and the XML file xmlName, in the export's
    // folder as the caller opened it. A localizer image that is not there
    // as a regular file (missing, a symbolic link, a folder, or a reference
    // that names no file) is left out with its reason, looked at without
    // following a link; every other image is handed to the copy, which
    // refuses the scan for any that it cannot copy. Nothing is opened here.
    static ExportFiles exportFiles(const krv::OpenFolder& folder, const QString& xmlName,
                                   const QDomElement& element);

    // The id of the study's OCT scan item whose "OCTScanURI" names the
    // series (OCTDecoderHeidelbergXML::seriesIdOf); empty when there is
    // none. A series is imported into a study once.
    static QString studyItemOfSeries(const Study& study, const QString& seriesId);

    // The first path ending in ".xml" in any case; empty when none does.
    static QString findXMLFile(const QStringList& paths);

    // What a scan item of an imported export names: "file++hra:" + the XML
    // path + "?seriesId=" + the series id, and "file++dummy:" + the path of
    // one image file, each path taken as it is. Built from their parts, so that a "?" or "#" in a file
    // name or an "&" in an id stays what it is instead of starting another
    // part of the URI; any series id comes back unchanged from
    // OCTDecoderHeidelbergXML::seriesIdOf, also after the URI was stored as
    // text and read again.
    static krv::URI scanUri(const QString& xmlPath, const QString& seriesId);
    static krv::URI imageUri(const QString& path);
};
