#pragma once

#include "Data/Data.h"
#include "Data/DataPointer.h"
#include "ImageLib/Image.h"
#include "ImageLib/Vector2.h"
#include "ImageLib/Vector3.h"
#include "Matrix2x2.h"
#include "Vector3d.h"
#include "data/AnatomicalTarget.h"
#include "data/BScan.h"
#include "data/Localizer.h"
#include "data/OCTScanPattern.h"

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

// One OCT acquisition (one series of a device export) inside a study. The
// repository keeps only its id, GUID and URIs; the pixels are decoded again
// from the export, through the OCT decoder named by the codec scheme of the
// first URI, when ensureLoaded() is first called.
//
// Geometry: A-scan positions, spacings, origins and centres are in the unit
// of the export's localizer coordinates, which the decoder keeps as it finds
// it. Everything downstream (segmentation distances, thickness, exports)
// takes that unit to be millimetres.
class OCTScan : public Data
{
    Q_OBJECT

public:
    using MetaInfo = QMap<QString, QVariant>;

    OCTScan();
    ~OCTScan() override;

    OCTScan(const OCTScan&) = delete;
    OCTScan& operator=(const OCTScan&) = delete;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    // Decodes the export unless that has been done already.
    void ensureLoaded();
    bool isLoaded() const { return m_loaded; }
    // Lets go of what the decode made (B-scans, localizer, meta information,
    // pattern and target): the scan is as before its first decode, and the
    // next ensureLoaded() decodes again. What others hold of it (a B-scan,
    // an image) stays theirs. For work that decodes one scan after another,
    // so that it holds the pixels of one scan at a time.
    void releaseDecoded();
    // Decodes the export into the scan. Throws krv::Assertion or
    // krv::NotImplemented with the reason when the export cannot be decoded
    // into consistent B-scans (running out of memory included); the scan is
    // then left as it was.
    virtual void doBinLoad();

    QSharedPointer<krv::oct::BScan> getBScan(unsigned int index) const;
    unsigned int getNrOfBScans() const { return static_cast<unsigned int>(m_bScans.size()); }
    // The images themselves, in B-scan order.
    QList<krv::ImagePtr> getBScanImages() const;
    QList<krv::ImagePtr> getBScanImagesConst() const;
    QList<krv::ImagePtr> getBScanImagesCoarse(double scaleX, double scaleY) const;
    // One B-scan's image of getBScanImagesCoarse, which fails as that does.
    krv::ImagePtr getBScanImageCoarse(unsigned int index, double scaleX, double scaleY) const;
    QSharedPointer<krv::oct::OCTScanPattern> getScanPattern() const { return m_scanPattern; }
    QSharedPointer<krv::oct::AnatomicalTarget> getAnatomicalTarget() const { return m_anatomicalTarget; }
    QSharedPointer<krv::oct::Localizer> getLocalizer() const { return m_localizer; }
    MetaInfo getMetaInfo() const { return m_metaInfo; }

    // ---- geometry on the localizer and on the volume grid ---------------
    // A volume index is (B-scan, A-scan); a volume coordinate is that index
    // times (B-scan spacing, A-scan spacing).
    krv::Vector2<double> getSliceSpacing() const;
    // (A-scan spacing, axial resolution, B-scan spacing).
    Vector3d getVolumeSpacing() const;
    krv::Vector2<double> getVolumeOrigin() const;
    // (A-scans, rows, B-scans).
    krv::Vector3<int> getVolumeSize() const;
    // Columns: the A-scan direction and the B-scan direction.
    Matrix2x2 getOrientationOnLocalizer() const;
    krv::Vector2<double> getCenter() const;
    krv::Vector2<double> localizerCoordToVolumeIndex(const krv::Vector2<double>& point) const;
    krv::Vector2<double> localizerCoordToVolumeCoord(const krv::Vector2<double>& point) const;
    krv::Vector2<double> volumeCoordToLocalizerCoords(const krv::Vector2<double>& coordinate) const;
    krv::Vector2<double> volumeIndexToLocalizerCoords(const krv::Vector2<double>& index) const;
    krv::Vector2<double> volumeIndexToLocalizerCoords(int bScan, int aScan) const;

private:
    bool isPattern(const krv::oct::OCTScanPattern& pattern) const { return *m_scanPattern == pattern; }
    // B-scan 0 and 1 as the geometry needs them, checked with the messages
    // of the operation.
    const krv::oct::BScan& firstBScan(const char* operation, const char* noBScans, const char* isNull) const;
    krv::Vector2<double> aScanStep(const krv::oct::BScan& first) const;
    krv::Vector2<double> bScanStep(const char* operation, const char* isNull) const;

    QList<QSharedPointer<krv::oct::BScan>> m_bScans;
    QSharedPointer<krv::oct::OCTScanPattern> m_scanPattern;
    QSharedPointer<krv::oct::Localizer> m_localizer;
    MetaInfo m_metaInfo;
    QSharedPointer<krv::oct::AnatomicalTarget> m_anatomicalTarget;
    bool m_loaded = false;
};

using OCTScanPtr = DataPointer<OCTScan>;

// Registers the scan's factory in the data registry once; returns 1.
int createOCTScanFactory();
