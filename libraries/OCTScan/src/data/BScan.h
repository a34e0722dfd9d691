#pragma once

#include "ImageLib/Image.h"
#include "ImageLib/Vector2.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

namespace krv::oct {

// One cross-section of the retina: an image whose columns are A-scans and
// whose rows are depth samples, the localizer position of every A-scan and
// the axial resolution, in the units the decoder reports.
class BScan : public QObject
{
    Q_OBJECT

public:
    using Positions = QList<krv::Vector2<double>>;
    using MetaInfo = QMap<QString, QVariant>;

    // Throws krv::Assertion for a null image, a position count other than
    // the image's column count, or an axial resolution <= 0.
    BScan(const Positions& positions, double axialResolution, krv::ImagePtr image);
    ~BScan() override;

    BScan(const BScan&) = delete;
    BScan& operator=(const BScan&) = delete;

    // A deep copy (pixels included) for the caller.
    virtual QSharedPointer<BScan> clone() const = 0;
    virtual bool isValid() const = 0;
    // The image itself, not a copy of its pixels.
    virtual krv::ImagePtr getImage() const;
    // A smoothly resampled copy with columns x scaleX and rows x scaleY,
    // each truncated; the stored image is left alone.
    virtual krv::ImagePtr getScaledImage(double scaleX, double scaleY) const;
    // The mean of the A-scan positions.
    virtual krv::Vector2<double> getCenter() const;
    // The stored position nearest to the point; the first of equals wins.
    virtual krv::Vector2<double> getClosestAScanPos(const krv::Vector2<double>& point) const;

    krv::Vector2<double> getAScanPosition(unsigned int index) const;
    Positions getAScanPositions() const { return m_positions; }
    unsigned int getNrOfAScans() const { return static_cast<unsigned int>(m_positions.size()); }
    double getAxialResolution() const { return m_axialResolution; }
    MetaInfo getMetaInfo() const { return m_metaInfo; }
    void setMetaInfo(const MetaInfo& metaInfo) { m_metaInfo = metaInfo; }
    // Unit vector from the first to the last A-scan; (1, 0) with fewer than
    // two A-scans.
    krv::Vector2<double> getDirection() const;

protected:
    BScan();

    // Gives target this B-scan's positions, resolution, meta information and
    // a deep copy of its image.
    void copyBaseTo(BScan& target) const;

    Positions m_positions;
    double m_axialResolution = 0.0;
    krv::ImagePtr m_data;
    MetaInfo m_metaInfo;
};

using BScanPtr = QSharedPointer<BScan>;

} // namespace krv::oct
