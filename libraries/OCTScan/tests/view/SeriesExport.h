#pragma once

#include "SyntheticExport.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace krv::oct::test {

// One series of a generated export with several series.
struct SeriesSpec
{
    explicit SeriesSpec(const QString& seriesId = QString(), const QString& seriesType = QString())
        : id(seriesId), type(seriesType)
    {
    }

    QString id;
    // The series' Type; empty keeps the generator's ("Volume", "Section").
    QString type;
    QString modality = QStringLiteral("OCT");
    krv::test::ExportPattern pattern = krv::test::ExportPattern::VolumeHorizontal;
    int bScans = 2;
    // The hour of the first image's acquisition time, which the series'
    // label shows.
    QString hour = QStringLiteral("11");
    // Put before the generator's file names ("L.png", "B1.png", ...), so
    // that the series' files differ; empty gives "S<index>_".
    QString filePrefix;
};

// What was written.
struct SeriesExport
{
    QString xmlPath;
    // Per series, its image files in document order: localizer, B-scans.
    QList<QStringList> files;

    QStringList allFiles() const;
};

// Writes an export of the series into folder (which must exist) as the
// generator writes one series, joined into one "export.xml" of the given
// declared encoding ("UTF-8" or "ISO-8859-1").
SeriesExport writeSeriesExport(const QString& folder, const QList<SeriesSpec>& series,
                               const QString& encoding = QStringLiteral("UTF-8"));

} // namespace krv::oct::test
