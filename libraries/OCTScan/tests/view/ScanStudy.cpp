/*
 * Builds a patient with one study, makes both current in the application and fills the study with
 * scans decoded from generated exports. An export is written undecoded, its series type is changed
 * if asked, and only then is the scan loaded and added. The exports are kept as long as the
 * ScanStudy itself. reload() sends the patient through storage and swaps in the loaded objects, so
 * pointers handed out earlier no longer belong to the study. Failures of files or storage are
 * thrown as krv::IOFailure.
 */
#include "ScanStudy.h"

#include "AppBase/AppBase.h"
#include "Base/Exception.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "IO/DataIOManager.h"

#include <QFile>

#include <sstream>

namespace krv::oct::test {

namespace {

// Given to the study on creation and used again by reload() to find it in the loaded patient.
const QString studyId = QStringLiteral("visit");

// Edits the export in place. An absent type is an error, because otherwise a test would go on with
// the unchanged scan and still believe it had, say, a star.
void replaceSeriesType(const QString& xmlPath, const QString& from, const QString& to)
{
    QFile file(xmlPath);
    if (!file.open(QIODevice::ReadOnly))
        throw krv::IOFailure("Cannot read " + xmlPath.toStdString());
    QByteArray xml = file.readAll();
    file.close();
    const QByteArray was = "<Type>" + from.toUtf8() + "</Type>";
    if (!xml.contains(was))
        throw krv::IOFailure("No series type " + from.toStdString() + " in " + xmlPath.toStdString());
    xml.replace(was, "<Type>" + to.toUtf8() + "</Type>");
    // The same QFile is opened a second time, which needs the close() above. Truncating matters
    // when the new type is shorter: "Star" for "Volume" would leave old bytes at the end.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(xml) != xml.size())
        throw krv::IOFailure("Cannot write " + xmlPath.toStdString());
}

std::string textOf(const CaError& error)
{
    std::ostringstream text;
    text << error;
    return text.str();
}

} // namespace

QList<PatternCase> patternCases()
{
    using krv::test::ExportPattern;
    // The star is exported as a horizontal volume and becomes a star only through the replaced
    // series type.
    return {
        {"volume", ExportPattern::VolumeHorizontal, {}, true},
        {"section", ExportPattern::Section, {}, true},
        {"circle", ExportPattern::CircleClockwise, {}, true},
        {"star", ExportPattern::VolumeHorizontal, QStringLiteral("Star"), false},
    };
}

ScanStudy::ScanStudy() : m_patient(new Patient), m_study(new Study)
{
    createOCTScanFactory();
    createOCTScanSegmentationFactory();
    m_patient->setName(QStringLiteral("Doe^Jane"));
    m_patient->setId(QStringLiteral("Doe^Jane"));
    m_study->setId(studyId);
    m_patient->addStudy(m_study.get(), true);
    AppBase::setCurrentPatient(m_patient);
    AppBase::setCurrentStudy(m_study);
}

// Leaves no patient current, even if another ScanStudy had made its own current since; that one
// then needs makeCurrent().
ScanStudy::~ScanStudy()
{
    AppBase::setCurrentPatient(DataPointer<Patient>());
}

OCTScanPtr ScanStudy::addScan(const QString& id, const krv::test::ExportShape& shape, const QString& seriesType)
{
    // Held by pointer, so the reference taken below stays valid when the vector grows. The false
    // puts off decoding until the series type is in place.
    m_exports.push_back(std::make_unique<GeneratedScan>(shape, false));
    const GeneratedScan& generated = *m_exports.back();
    // Replaces "Volume", so a series type can only be given with a shape whose export says that.
    if (!seriesType.isEmpty())
        replaceSeriesType(generated.truth().xmlPath, QStringLiteral("Volume"), seriesType);
    const OCTScanPtr scan = generated.scan();
    scan->ensureLoaded();
    m_study->addData(scan.get(), id, true);
    return scan;
}

OCTScanSegPtr ScanStudy::addSegmentation(const OCTScanPtr& scan, const QString& id)
{
    const OCTScanSegPtr segmentation(new OCTScanSegmentation(scan));
    m_study->addProcessData(segmentation.get(), id, true);
    return segmentation;
}

void ScanStudy::makeCurrent() const
{
    AppBase::setCurrentPatient(m_patient);
    AppBase::setCurrentStudy(m_study);
}

// Walks the study and not the ids: an id the study lacks is left out, and one given twice appears
// once.
QStringList ScanStudy::inStudyOrder(const QStringList& ids) const
{
    QStringList ordered;
    for (Data* child : m_study->getAllChildren()) {
        const QString id = m_study->getChildId(child);
        if (ids.contains(id))
            ordered << id;
    }
    return ordered;
}

// The members change only after storing, loading and finding the study have all succeeded. If one
// of them throws, the old patient and study stay in use.
void ScanStudy::reload()
{
    const CaError stored = DataIOManager::storePatient(m_patient);
    if (stored != CaError::nullError)
        throw krv::IOFailure("Storing the patient failed: " + textOf(stored));
    DataPointer<Patient> loaded;
    const CaError read = DataIOManager::loadPatient(m_patient->location(), loaded);
    if (read != CaError::nullError || !loaded || !loaded->getStudy(studyId))
        throw krv::IOFailure("Loading the patient back failed: " + textOf(read));
    m_patient = loaded;
    m_study = loaded->getStudy(studyId);
    AppBase::setCurrentPatient(m_patient);
    AppBase::setCurrentStudy(m_study);
}

} // namespace krv::oct::test
