#pragma once

#include "ImageLib/Vector2.h"
#include "SyntheticRetina.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include <cstdint>

namespace krv::test {

// The scan patterns a synthetic export can hold.
enum class ExportPattern {
    VolumeHorizontal, // B-scans along +x, stacked along +y
    VolumeVertical,   // B-scans along +y, stacked along +x
    Section,          // one horizontal B-scan
    CircleClockwise,
    CircleCounterClockwise,
};

// How an export carries its localizer (fundus) image.
enum class ExportLocalizer {
    Written,     // a LOCALIZER image element and its file
    NotNamed,    // no LOCALIZER image element at all
    FileMissing, // the element names a file that is not in the folder
};

// What a synthetic export looks like. Lengths are in the export's unit
// (millimetres for real devices).
struct ExportShape
{
    ExportPattern pattern = ExportPattern::VolumeHorizontal;
    int bScans = 5;
    int aScans = 64;
    int rows = 48;
    double lateralSpacing = 0.0117; // ScaleX of a B-scan: distance between A-scans
    double axialSpacing = 0.0039;   // ScaleY of a B-scan
    double bScanSpacing = 0.12;     // distance between neighbouring B-scans
    krv::Vector2<double> origin{1.5, 2.0}; // first A-scan of the first B-scan; circle centre
    double circleRadius = 1.7;
    QString laterality = "R";
    int localizerSize = 96;
    double localizerSpacing = 0.03;
    ExportLocalizer localizer = ExportLocalizer::Written;
    QString seriesId = "4711";
    QString lastName = "Doe";
    QString firstNames = "Jane";
    QDate birthDate{1961, 4, 23};
    // "UTF-8" and "ISO-8859-1" are declared and used; an empty text writes
    // no declaration and Latin-1 bytes.
    QString encoding = "UTF-8";
    // Where the device claims the images were: only the file names count.
    QString examUrlFolder = "C:\\Exports\\Exam 1\\";
    std::uint64_t seed = 1;
    // What the B-scans show; the default keeps the two bright bands.
    RetinaShape retina;
};

// One B-scan as it was drawn.
struct BScanTruth
{
    krv::Vector2<double> start;
    krv::Vector2<double> end;    // line patterns
    krv::Vector2<double> centre; // circle patterns
    QList<krv::Vector2<double>> positions;
    // Per A-scan, the first row of the two bright bands of the synthetic
    // retina: the inner limiting membrane and the pigment epithelium.
    QVector<int> innerBoundary;
    QVector<int> outerBoundary;
    // The layered retina: per layer id (retinaLayerIds()) the first row
    // below the boundary in every A-scan. Empty for the two bands.
    QMap<QString, QVector<int>> layers;
    QString fileName;
};

// What was written, for the tests to compare with.
struct ExportTruth
{
    QString folder;
    QString xmlPath;
    QString seriesId;
    QString scanPattern; // the scan-pattern name the decoder should report
    QString eye;         // "OD", "OS" or "O_Unknown"; empty without a LOCALIZER element
    QString localizerFileName; // named in the export; written only with ExportLocalizer::Written
    QList<BScanTruth> bScans;
    // The foveal pit of a human or drusen retina as fractional (A-scan,
    // B-scan) indices; (-1, -1) when the retina has none.
    krv::Vector2<double> pit{-1.0, -1.0};

    // One layer over the whole scan: rows = B-scans, columns = A-scans.
    QVector<QVector<int>> layer(const QString& id) const;

    // The URI an OCT scan of this export is given.
    QString scanUri() const;
};

// Writes an export folder (the XML file "export.xml", the B-scans "B<i>.png"
// and the localizer "L.png") into folder, which must exist. Deterministic:
// the same shape gives the same bytes, and the B-scans do not depend on how
// the localizer is carried.
ExportTruth writeSyntheticExport(const QString& folder, const ExportShape& shape);

} // namespace krv::test
