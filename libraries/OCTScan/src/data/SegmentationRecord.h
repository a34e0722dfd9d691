#pragma once

#include "DynamicVector.h"
#include "ImageLib/Vector2.h"

#include <QByteArray>
#include <QList>
#include <QPolygonF>
#include <QString>
#include <QVector>

namespace krv::oct {

// The stored form of a segmentation: the "Data" attribute of its tree node
// holds this record in Base64. Patient files are copied, edited and imported,
// so a record is outside input: decoding checks every field against the bytes
// that remain before it allocates anything, and a damaged record fails as a
// whole with krv::ParsingError instead of yielding half a segmentation.
struct SegmentationRecord
{
    struct Layer
    {
        QString id;
        krv::DynamicVector<unsigned short> positions;
    };

    // One entry per B-scan, each with its layers in list order.
    QVector<QVector<Layer>> bScans;
    QList<QPolygonF> polygons;
    bool foveaValid = false;
    krv::Vector2<double> fovea;

    // The big-endian field sequence; the fovea only when it is valid.
    QByteArray encode() const;
    QString toBase64() const;

    // Throws krv::ParsingError naming the damaged field.
    static SegmentationRecord decode(const QByteArray& bytes);
    // Characters outside the Base64 alphabet are skipped, as the stored files
    // have always been read.
    static SegmentationRecord fromBase64(const QString& text);
};

} // namespace krv::oct
