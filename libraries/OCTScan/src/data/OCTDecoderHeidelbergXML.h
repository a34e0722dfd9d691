#pragma once

#include "IO/OCTDecoder.h"
#include "ImageLib/Image.h"
#include "ImageLib/Vector2.h"
#include "data/ExportImageBudget.h"

#include <QDate>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QTime>

// The decoder of the device's XML export (codec key "hra"). The first URI
// names the export's XML file, its query item "seriesId" the series to read;
// the images are files beside the XML, named by the export.
//
// The export is outside input: an image reference is reduced to a plain file
// name, and a file whose real location is not inside the export's folder is
// treated as missing, so that a crafted export cannot make the program read
// (and later copy into the repository) other files of the user. So is an
// image whose header declares more pixels than ExportImageBudget allows, and
// one that the memory cannot hold: a broken export fails to load, it never
// ends the program.
class OCTDecoderHeidelbergXML : public OCTDecoder
{
public:
    OCTDecoderHeidelbergXML();
    ~OCTDecoderHeidelbergXML() override;

    // True when the series was found and has Image elements; the results
    // are then filled as far as the export allows. False as well when the
    // memory runs out.
    bool decode() override;

    // The series id that the scan's URI names: its query item "seriesId",
    // decoded once (OCTScanLoadingUtils::scanUri encodes it).
    static QString seriesIdOf(const krv::URI& scanUri);

    // ---- the export reader ------------------------------------------------
    // First element named tag anywhere below element, in document order.
    static QDomElement firstElementByTag(const QDomElement& element, const QString& tag);
    static QList<QDomElement> childElementsByTag(const QDomElement& element, const QString& tag);
    // The first Patient child of the first BODY child of the root that has one.
    static QDomElement findPatientElement(const QDomDocument& document);
    // The first series with a direct ID child whose text is id.
    static QDomElement findSeriesElement(const QList<QDomElement>& series, const QString& id);
    static QDate readDate(const QDomElement& element);
    static QTime readTime(const QDomElement& element);
    static krv::Vector2<double> readStartCoord(const QDomElement& image, bool& found);
    static krv::Vector2<double> readEndCoord(const QDomElement& image, bool& found);
    static krv::Vector2<double> readCenterCoord(const QDomElement& image, bool& found);
    // Parses the export's bytes: in the encoding that a byte order mark or
    // the XML declaration names, in UTF-8 under a declaration that names
    // none (XML's default); without a declaration in UTF-8 when the bytes
    // are valid UTF-8, else as Latin-1. The text is judged by its markup
    // before anything is built (krv::oct::ExportXmlFile::structureProblem).
    // When it fails, problem (if given) says why, as a clause ("it is not
    // well-formed XML: ..."); a refused shape and running out of memory are
    // such failures too.
    static bool parseDocument(const QByteArray& bytes, QDomDocument& document, QString* problem = nullptr);

    void readPatientMetaInfo(const QDomElement& patient);
    void readSeriesMetaInfo(const QDomElement& series);

private:
    bool decodeExport();
    // Keeps the problem (getProblem); false.
    bool refuse(const QString& problem);
    void parseImages(const QList<QDomElement>& images);
    // Each returns the image's URL text, empty when no image was loaded.
    QString parseLocalizer(const QDomElement& image);
    QString parseBScan(const QDomElement& image);
    // Null when the image is not loaded; problem then says why, naming the
    // file, and is empty otherwise.
    krv::ImagePtr loadImageOfElement(const QDomElement& examUrl, QString& problem);
    // The export XML's absolute path, fully decoded: a bare file name is
    // taken relative to the working folder.
    QString xmlPath() const;

    krv::oct::ExportImageBudget m_imageBudget;
};

// Registers the decoder under "hra" once; returns 1.
int createOCTDecoderHeidelbergXMLFactory();
