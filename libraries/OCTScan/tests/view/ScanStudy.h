#pragma once

#include "GeneratedScan.h"

#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include "Data/DataPointer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class Patient;
class Study;

namespace krv::oct::test {

// A kind of scan by what its export says, and whether layers can be
// segmented on it: the cases of every rule that depends on the pattern.
struct PatternCase
{
    const char* what;
    krv::test::ExportPattern pattern;
    // Written into the export in place of the pattern's own; empty keeps it.
    QString seriesType;
    bool segmentable;
};

// Volume, single B-scan, circle and star.
QList<PatternCase> patternCases();

// A patient with one study that is the application's current study, holding
// scans decoded from generated exports and segmentations of them.
class ScanStudy
{
public:
    ScanStudy();
    ~ScanStudy();

    ScanStudy(const ScanStudy&) = delete;
    ScanStudy& operator=(const ScanStudy&) = delete;

    // A decoded scan added as data item id. A series type other than the
    // shape's ("Star", "Radial") is written into the export before decoding.
    OCTScanPtr addScan(const QString& id, const krv::test::ExportShape& shape, const QString& seriesType = QString());
    // A new, empty segmentation of the scan added as process data id.
    OCTScanSegPtr addSegmentation(const OCTScanPtr& scan, const QString& id);

    // Stores the patient, loads it back and makes the loaded study current,
    // as after a restart: its scans are not decoded yet.
    void reload();
    // Makes the patient and its study current again, as choosing the
    // patient's row in the patient manager does.
    void makeCurrent() const;

    const DataPointer<Study>& study() const { return m_study; }
    // Those of the ids that the study holds, in the study's order of
    // children (which follows their GUIDs, not the order of adding).
    QStringList inStudyOrder(const QStringList& ids) const;

private:
    std::vector<std::unique_ptr<GeneratedScan>> m_exports;
    DataPointer<Patient> m_patient;
    DataPointer<Study> m_study;
};

} // namespace krv::oct::test
