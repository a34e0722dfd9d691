/*
 * Writes a segmentation as one flat sequence of big-endian fields and reads it back, with Base64
 * as its text form. encode and decode walk the same order, B-scans with their layers, then
 * polygons, then the optional fovea, so a change to one needs the matching change to the other.
 * decode draws its fields from a RecordReader, which keeps the read position and throws at the
 * first field that does not fit, so the record built up to then is dropped.
 */
#include "data/SegmentationRecord.h"

#include "Base/Exception.h"

#include <QBuffer>
#include <QDataStream>

#include <cstdint>

namespace krv::oct {

namespace {

constexpr qint64 kInt32Size = 4;
constexpr qint64 kPositionSize = 2;
constexpr qint64 kDoubleSize = 8;
// The length QDataStream writes for a null QString; an empty one gets length 0.
constexpr quint32 kNullText = 0xFFFFFFFFu;

// Reads the record's fields and refuses each one that the stream cannot
// hold, before anything is sized from it.
class RecordReader
{
public:
    explicit RecordReader(const QByteArray& bytes) : m_bytes(bytes), m_stream(m_bytes) {}

    qint64 remaining() const { return m_stream.device()->bytesAvailable(); }
    bool atEnd() const { return m_stream.atEnd(); }

    // A count of items of which each needs at least minItemSize bytes.
    int readCount(const char* field, qint64 minItemSize)
    {
        qint32 count = 0;
        m_stream >> count;
        checkStatus(field);
        if (count < 0)
            fail(QStringLiteral("negative %1 (%2)").arg(QLatin1String(field)).arg(count));
        // The product is taken in 64 bits because a large count times 16 passes the 32-bit range.
        // With 10 bytes left, 3 layers of at least 8 bytes need 24 and are refused; a count of 0
        // passes even at the end of the data.
        if (static_cast<qint64>(count) * minItemSize > remaining())
            fail(QStringLiteral("%1 (%2) exceeds the remaining %3 bytes")
                     .arg(QLatin1String(field))
                     .arg(count)
                     .arg(remaining()));
        return count;
    }

    QString readText(const char* field)
    {
        quint32 byteCount = 0;
        m_stream >> byteCount;
        checkStatus(field);
        // Tested before the parity check: the marker is an odd number and would be refused there
        // as a bad length.
        if (byteCount == kNullText)
            return QString();
        if (byteCount % 2 != 0 || static_cast<qint64>(byteCount) > remaining())
            fail(QStringLiteral("%1 of %2 bytes does not fit the record")
                     .arg(QLatin1String(field))
                     .arg(byteCount));
        // Two bytes make one UTF-16 unit, so a length of 6 gives three units.
        QString text(static_cast<int>(byteCount / 2), Qt::Uninitialized);
        for (int i = 0; i < text.size(); ++i) {
            quint16 unit = 0;
            m_stream >> unit;
            text[i] = QChar(unit);
        }
        checkStatus(field);
        return text;
    }

    krv::DynamicVector<unsigned short> readPositions(int count)
    {
        krv::DynamicVector<unsigned short> positions(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // Read as signed, the way encode writes it. The cast back restores the upper half of
            // the range: 40000 is stored as -25536 and returns as 40000.
            qint16 value = 0;
            m_stream >> value;
            positions[static_cast<std::size_t>(i)] = static_cast<unsigned short>(value);
        }
        // One check after the loop is enough, since QDataStream keeps its first error until the
        // status is reset.
        checkStatus("layer positions");
        return positions;
    }

    double readDouble(const char* field)
    {
        double value = 0.0;
        m_stream >> value;
        checkStatus(field);
        return value;
    }

private:
    void checkStatus(const char* field) const
    {
        if (m_stream.status() != QDataStream::Ok)
            fail(QStringLiteral("%1 cannot be read").arg(QLatin1String(field)));
    }

    [[noreturn]] static void fail(const QString& what)
    {
        throw krv::ParsingError(QStringLiteral("Damaged segmentation record: %1.").arg(what));
    }

    // Declared before m_stream, which is constructed from it and must find it initialised.
    QByteArray m_bytes;
    QDataStream m_stream;
};

void writeText(QDataStream& stream, const QString& text)
{
    // QDataStream puts the length in bytes first and the UTF-16 units after it, the layout that
    // readText takes apart by hand.
    stream << text;
}

} // namespace

QByteArray SegmentationRecord::encode() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << static_cast<qint32>(bScans.size());
    for (const auto& layers : bScans) {
        stream << static_cast<qint32>(layers.size());
        for (const Layer& layer : layers) {
            writeText(stream, layer.id);
            stream << static_cast<qint32>(layer.positions.size());
            for (std::size_t i = 0; i < layer.positions.size(); ++i)
                stream << static_cast<qint16>(layer.positions[i]);
        }
    }
    stream << static_cast<qint32>(polygons.size());
    for (const QPolygonF& polygon : polygons) {
        stream << static_cast<qint32>(polygon.size());
        for (const QPointF& point : polygon)
            stream << point.x() << point.y();
    }
    // With no flag written, the fovea has to stay last: decode takes data after the polygons as
    // the fovea.
    if (foveaValid)
        stream << fovea.x << fovea.y;
    return bytes;
}

QString SegmentationRecord::toBase64() const
{
    return QString::fromLatin1(encode().toBase64());
}

SegmentationRecord SegmentationRecord::decode(const QByteArray& bytes)
{
    RecordReader reader(bytes);
    SegmentationRecord record;

    // Every B-scan needs its layer count, every layer its id length and
    // position count, every polygon its point count.
    const int nrOfBScans = reader.readCount("number of B-scans", kInt32Size);
    // The count has been held against the remaining bytes, so this allocation stays in proportion
    // to the record's size.
    record.bScans.resize(nrOfBScans);
    for (auto& layers : record.bScans) {
        const int nrOfLayers = reader.readCount("number of layers", 2 * kInt32Size);
        layers.reserve(nrOfLayers);
        for (int l = 0; l < nrOfLayers; ++l) {
            Layer layer;
            layer.id = reader.readText("layer id");
            const int nrOfPositions = reader.readCount("number of positions", kPositionSize);
            layer.positions = reader.readPositions(nrOfPositions);
            layers.append(std::move(layer));
        }
    }

    const int nrOfPolygons = reader.readCount("number of polygons", kInt32Size);
    for (int p = 0; p < nrOfPolygons; ++p) {
        const int nrOfPoints = reader.readCount("number of polygon points", 2 * kDoubleSize);
        QPolygonF polygon;
        polygon.reserve(nrOfPoints);
        for (int i = 0; i < nrOfPoints; ++i) {
            const double x = reader.readDouble("polygon point");
            const double y = reader.readDouble("polygon point");
            polygon.append(QPointF(x, y));
        }
        record.polygons.append(polygon);
    }

    // The fovea has no flag of its own: it is there when data follows the
    // polygons. A part of it is a cut record, not a fovea at (x, 0).
    if (!reader.atEnd()) {
        record.fovea.x = reader.readDouble("fovea position");
        record.fovea.y = reader.readDouble("fovea position");
        record.foveaValid = true;
    }
    return record;
}

SegmentationRecord SegmentationRecord::fromBase64(const QString& text)
{
    const QByteArray bytes = QByteArray::fromBase64(text.toUtf8());
    // QByteArray::fromBase64 skips characters it cannot use, so a text of nothing else comes out
    // empty and is reported here. An empty text goes on to decode, which fails on the number of
    // B-scans.
    if (bytes.isEmpty() && !text.isEmpty())
        throw krv::ParsingError(
            QStringLiteral("Damaged segmentation record: the text holds no Base64 data."));
    return decode(bytes);
}

} // namespace krv::oct
