// The reading of the export's XML document: lookups, values and meta keys.

#include "data/OCTDecoderHeidelbergXML.h"

#include "data/ExportXmlFile.h"
#include "data/OCTMetaInfoKeys.h"
#include "data/OCTScanPattern.h"
#include "krvBase/QtStreamOperators.h"

#include <QDomNodeList>
#include <QTextCodec>
#include <QXmlInputSource>

#include <cmath>
#include <iostream>
#include <new>

namespace ScanMetaKey = krv::oct::ScanMetaKey;

namespace {

// Text that is not a decimal integer gives 0 instead of an error. QDate knows no year, month or
// day 0, so readDate then returns an invalid date.
int integerOf(const QDomElement& element)
{
    return element.text().toInt(nullptr, 10);
}

// Reads in the C locale, with a point as the decimal sign; unreadable text gives 0.0. The words
// "nan" and "inf" are read as numbers too, so a caller that needs a finite value has to test the
// range.
double realOf(const QDomElement& element)
{
    return element.text().toDouble();
}

// Whether the parser may choose the encoding itself: a byte order mark, or
// an XML declaration, which either names the encoding or leaves XML's
// default, UTF-8.
bool choosesItsEncoding(const QByteArray& bytes)
{
    // The first three are the marks of UTF-8, UTF-16 big-endian and UTF-16 little-endian. The
    // match is at byte 0 only: with a blank before "<?xml", parseDocument goes by the UTF-8 test
    // instead.
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE")
           || bytes.startsWith("<?xml");
}

// No invalid sequence, and none cut off at the end.
bool isValidUtf8(const QByteArray& bytes)
{
    // With a state passed in, the codec counts bad sequences and keeps an unfinished one at the
    // end as remaining. A Latin-1 "ü" (byte 0xFC) counts as invalid, and a lone 0xC3 as the last
    // byte counts as remaining. Pure ASCII and empty input pass.
    QTextCodec::ConverterState state;
    // Only the counters matter; the converted text is dropped.
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// The bytes decoded as the DOM parser decodes bytes (in the encoding of a
// byte order mark or of the declaration, else UTF-8): judged and parsed as
// one text, the parser meets nothing that the judgement did not see.
QString decodedAsTheParserDoes(const QByteArray& bytes)
{
    // QXmlInputSource is deprecated in later Qt 5 releases, hence the silenced warning. The macros
    // act at compile time, so the POP after the return still ends the suppression.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QXmlInputSource source;
    source.setData(bytes);
    return source.data();
    QT_WARNING_POP
}

// Walks from image to tag to Coord to X and Y. A miss on the way yields null elements down to the
// final test, so one check covers the whole path. The flag is what tells a missing point from a
// real one at (0, 0). Example: X "1.5" and Y "2" below Start/Coord give {1.5, 2.0} and found =
// true.
krv::Vector2<double> readCoord(const QDomElement& image, const QString& tag, bool& found)
{
    found = false;
    const QDomElement coord = OCTDecoderHeidelbergXML::firstElementByTag(
        OCTDecoderHeidelbergXML::firstElementByTag(image, tag), QStringLiteral("Coord"));
    const QDomElement x = OCTDecoderHeidelbergXML::firstElementByTag(coord, QStringLiteral("X"));
    const QDomElement y = OCTDecoderHeidelbergXML::firstElementByTag(coord, QStringLiteral("Y"));
    if (x.isNull() || y.isNull())
        return {0.0, 0.0};
    found = true;
    return {realOf(x), realOf(y)};
}

// One row of the table in readSeriesMetaInfo: the export's type text, the pattern name that it
// selects and the line logged on a match.
struct PatternOfType
{
    const char* type;
    QString pattern;
    const char* line;
};

} // namespace

// A miss gives a null element, and so does a null input, which lets callers chain lookups and test
// only the last result. Depth does not count: a nested element that comes earlier in the document
// wins over a direct child that comes later.
QDomElement OCTDecoderHeidelbergXML::firstElementByTag(const QDomElement& element, const QString& tag)
{
    if (element.isNull())
        return {};
    return element.elementsByTagName(tag).item(0).toElement();
}

// Unlike firstElementByTag this looks at direct children only, so elements of the same name deeper
// down are left out. The list keeps document order and is empty for a null element.
QList<QDomElement> OCTDecoderHeidelbergXML::childElementsByTag(const QDomElement& element, const QString& tag)
{
    QList<QDomElement> children;
    for (QDomElement child = element.firstChildElement(tag); !child.isNull(); child = child.nextSiblingElement(tag)) {
        std::cout << "found child" << std::endl;
        children.append(child);
    }
    std::cout << "Found " << children.size() << " children" << std::endl;
    return children;
}

// A BODY without a Patient is passed over, not taken as the end of the search. An empty document
// has a null root, so the loop does not run and the result is null.
QDomElement OCTDecoderHeidelbergXML::findPatientElement(const QDomDocument& document)
{
    const QDomElement root = document.documentElement();
    for (QDomElement body = root.firstChildElement(QStringLiteral("BODY")); !body.isNull();
         body = body.nextSiblingElement(QStringLiteral("BODY"))) {
        const QDomElement patient = body.firstChildElement(QStringLiteral("Patient"));
        if (!patient.isNull())
            return patient;
    }
    std::cout << "No patient found" << std::endl;
    return {};
}

// Only direct ID children are compared, so the ID of an element nested in the series cannot select
// it. The comparison is exact, without trimming or number conversion: "012" does not match "12".
// Among series with the same id the first in the list wins.
QDomElement OCTDecoderHeidelbergXML::findSeriesElement(const QList<QDomElement>& series, const QString& id)
{
    for (const QDomElement& candidate : series) {
        for (QDomElement idElement = candidate.firstChildElement(QStringLiteral("ID")); !idElement.isNull();
             idElement = idElement.nextSiblingElement(QStringLiteral("ID"))) {
            std::cout << "comparing series id " << idElement.text() << " to id " << id << std::endl;
            if (idElement.text() == id) {
                std::cout << "found correct series" << std::endl;
                return candidate;
            }
        }
    }
    std::cout << "No series with id " << id << " found" << std::endl;
    return {};
}

// A missing part gives a null date and an impossible one, such as 31 February, an invalid date;
// isValid() is false for both, so callers need that one test.
QDate OCTDecoderHeidelbergXML::readDate(const QDomElement& element)
{
    const QDomElement date = firstElementByTag(element, QStringLiteral("Date"));
    const QDomElement year = firstElementByTag(date, QStringLiteral("Year"));
    const QDomElement month = firstElementByTag(date, QStringLiteral("Month"));
    const QDomElement day = firstElementByTag(date, QStringLiteral("Day"));
    if (year.isNull() || month.isNull() || day.isNull())
        return {};
    return QDate(integerOf(year), integerOf(month), integerOf(day));
}

// All three parts must be present, as a missing one is not taken as 0. An hour or minute out of
// range makes the QTime invalid, and adding milliseconds to an invalid time leaves it invalid.
QTime OCTDecoderHeidelbergXML::readTime(const QDomElement& element)
{
    const QDomElement hour = firstElementByTag(element, QStringLiteral("Hour"));
    const QDomElement minute = firstElementByTag(element, QStringLiteral("Minute"));
    const QDomElement second = firstElementByTag(element, QStringLiteral("Second"));
    if (hour.isNull() || minute.isNull() || second.isNull())
        return {};
    // The range test below is written as a negation so that NaN fails it as well: each comparison
    // with NaN is false.
    const double seconds = realOf(second);
    // Beyond a minute the time is no time of day; the bound also keeps the
    // conversions below defined.
    if (!(seconds >= 0.0 && seconds < 60.0))
        return {};
    // Splits off the whole seconds: 33.25 - 0.5 = 32.75 rounds to 33, which leaves 250 ms.
    // Integral values are taken as they are, because nearbyint rounds halves to even by default
    // and would turn 33 - 0.5 = 32.5 into 32.
    const double whole = seconds == std::floor(seconds) ? seconds : std::nearbyint(seconds - 0.5);
    const int milliseconds = static_cast<int>(std::nearbyint((seconds - whole) * 1000.0));
    // Built without milliseconds, which are added afterwards: the constructor accepts at most 999,
    // while addMSecs carries over, so that 59.9996 s moves into the next minute.
    const QTime time(integerOf(hour), integerOf(minute), static_cast<int>(whole));
    // 33.9996 s is 34 s, not 33 s and 1000 ms.
    return milliseconds >= 1000 ? time.addMSecs(1000) : time.addMSecs(milliseconds);
}

krv::Vector2<double> OCTDecoderHeidelbergXML::readStartCoord(const QDomElement& image, bool& found)
{
    return readCoord(image, QStringLiteral("Start"), found);
}

krv::Vector2<double> OCTDecoderHeidelbergXML::readEndCoord(const QDomElement& image, bool& found)
{
    return readCoord(image, QStringLiteral("End"), found);
}

krv::Vector2<double> OCTDecoderHeidelbergXML::readCenterCoord(const QDomElement& image, bool& found)
{
    return readCoord(image, QStringLiteral("Center"), found);
}

// Works in three steps on one text: decode, judge the structure, build the DOM. On failure the
// caller gets false and, if it passed problem, the reason; on success problem is left untouched.
bool OCTDecoderHeidelbergXML::parseDocument(const QByteArray& bytes, QDomDocument& document, QString* problem)
{
    QString error;
    int line = 0;
    int column = 0;
    bool parsed = false;
    QString refusal;
    try {
        // Without a declaration, the devices' own exports are Latin-1; text
        // that is valid UTF-8 is hardly ever anything else.
        const bool asBytes = choosesItsEncoding(bytes) || isValidUtf8(bytes);
        // Latin-1 maps each byte to one character, so this fallback cannot fail to decode.
        const QString text = asBytes ? decodedAsTheParserDoes(bytes) : QString::fromLatin1(bytes);
        refusal = krv::oct::ExportXmlFile::structureProblem(text);
        // The && keeps a refused text away from setContent. Namespace processing is off, so tag
        // names stay as written, prefix included, and the lookups by tag compare against that.
        parsed = refusal.isEmpty() && document.setContent(text, false, &error, &line, &column);
    } catch (const std::bad_alloc&) {
        // Drops any nodes built before the exception, so the caller does not get half a tree.
        document.clear();
        std::cout << "could not parse export XML: the memory ran out" << std::endl;
        if (problem)
            *problem = QStringLiteral("the memory ran out while it was parsed");
        return false;
    }
    // Tested before parsed, since a refusal also leaves parsed false but has no parser error, line
    // or column to report.
    if (!refusal.isEmpty()) {
        std::cout << "could not parse export XML: " << refusal << std::endl;
        if (problem)
            *problem = refusal;
        return false;
    }
    if (!parsed) {
        std::cout << "could not parse export XML: " << error << " at line " << line << ", column " << column
                  << std::endl;
        if (problem)
            *problem = QStringLiteral("it is not well-formed XML: %1 at line %2, column %3")
                           .arg(error)
                           .arg(line)
                           .arg(column);
    }
    return parsed;
}

// Files a key only when its element exists: a missing tag leaves the key out, an empty element
// files an empty text. PatientId is the first ID anywhere below the patient, which relies on the
// patient's own ID coming before those of nested elements.
void OCTDecoderHeidelbergXML::readPatientMetaInfo(const QDomElement& patient)
{
    std::cout << "retrievingPatientMetaInfo" << std::endl;
    const struct
    {
        const char* key;
        const char* tag;
    } texts[] = {
        {ScanMetaKey::PatientLastName, "LastName"},
        {ScanMetaKey::PatientFirstName, "FirstNames"},
        {ScanMetaKey::PatientId, "ID"},
        {ScanMetaKey::PatientSex, "Sex"},
    };
    for (const auto& entry : texts) {
        const QDomElement element = firstElementByTag(patient, entry.tag);
        if (!element.isNull())
            m_metaInfo.insert(entry.key, element.text());
    }
    // Filed as a QDate, not as text, and only when it is a real calendar date.
    const QDate birthDate = readDate(firstElementByTag(patient, QStringLiteral("Birthdate")));
    if (birthDate.isValid())
        m_metaInfo.insert(ScanMetaKey::PatientBirthDate, birthDate);
    std::cout << "OCTDecoderHeidelbergXML meta info size: " << m_metaInfo.size() << std::endl;
}

// Fills the series keys and then derives m_scanPattern from the Type element. Without a Type it
// returns early, and both the ScanPattern key and m_scanPattern stay as they were.
void OCTDecoderHeidelbergXML::readSeriesMetaInfo(const QDomElement& series)
{
    const struct
    {
        const char* key;
        const char* tag;
    } texts[] = {
        {ScanMetaKey::ScanId, "ID"},
        {ScanMetaKey::Modality, "Modality"},
        {ScanMetaKey::ModalityProcedure, "ModalityProcedure"},
    };
    for (const auto& entry : texts) {
        const QDomElement element = firstElementByTag(series, entry.tag);
        if (!element.isNull())
            m_metaInfo.insert(entry.key, element.text());
    }
    // Both equipment names are searched below this element, so a Manufacturer elsewhere in the
    // series is not picked up. When it is missing, both lookups return null and the keys are left
    // out.
    const QDomElement equipment = firstElementByTag(series, QStringLiteral("GeneralEquipment"));
    const QDomElement manufacturer = firstElementByTag(equipment, QStringLiteral("Manufacturer"));
    if (!manufacturer.isNull())
        m_metaInfo.insert(ScanMetaKey::Manufacturer, manufacturer.text());
    const QDomElement model = firstElementByTag(equipment, QStringLiteral("ManufacturerModelName"));
    if (!model.isNull())
        m_metaInfo.insert(ScanMetaKey::ManufacturerModel, model.text());

    const QDomElement type = firstElementByTag(series, QStringLiteral("Type"));
    if (type.isNull())
        return;
    const QString typeText = type.text();
    // The export's own wording is kept here even if no row of the table below matches it.
    m_metaInfo.insert(ScanMetaKey::ScanPattern, typeText);
    // The whole text is compared, case included, which is why "Fast Volume" needs its own row
    // beside "Volume".
    const PatternOfType patterns[] = {
        {"Volume", krv::oct::OCTScanPatternVolume().name(), "detected VOLUME scan pattern"},
        {"Fast Volume", krv::oct::OCTScanPatternVolume().name(), "detected VOLUME scan pattern"},
        {"Section", krv::oct::OCTScanPatternSingleBScan().name(), "detected single Bscan pattern"},
        {"Circle", krv::oct::OCTScanPatternCircularBScan().name(), "detected Circular Bscan pattern"},
        {"Star", krv::oct::OCTScanPatternStar().name(), "detected Star pattern"},
    };
    // Set before the search, so a type outside the table ends as unknown and does not keep an
    // earlier pattern.
    m_scanPattern = krv::oct::OCTScanPatternUnknown().name();
    for (const PatternOfType& entry : patterns) {
        if (typeText == QLatin1String(entry.type)) {
            m_scanPattern = entry.pattern;
            std::cout << entry.line << std::endl;
            break;
        }
    }
    std::cout << "got scan type " << typeText << std::endl;
    std::cout << "set to pattern type " << m_scanPattern << std::endl;
}
