#pragma once

#include "IO/Decoder.h"
#include "ImageLib/Image.h"
#include "ImageLib/Vector2.h"
#include "krvCoreExport.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>

template <class T, class K>
class CaFactory;

// Interface of the decoders of OCT device exports. A concrete decoder fills
// the results in decode(): meta information of the scan, its pattern and
// eye, the localizer (fundus) image and, per B-scan, the image, the A-scan
// positions on the localizer, the axial resolution and meta information.
class KRV_CORE_EXPORT OCTDecoder : public Decoder
{
public:
    using MetaInfo = QMap<QString, QVariant>;

    OCTDecoder();
    ~OCTDecoder() override;

    // True when the export was read; the results are meaningful only then.
    virtual bool decode() = 0;
    // Why the last decode() returned false, as a clause that names the file
    // (as in "the export file /x/scan.xml is missing"); empty when it did
    // not, or when the decoder does not say.
    QString getProblem() const { return m_problem; }

    MetaInfo getMetaInfo() const { return m_metaInfo; }
    QString getScanPattern() const { return m_scanPattern; }
    QString getAnatomicalTarget() const { return m_anatomicalTarget; }
    bool hasLocalizer() const { return !m_localizerImage.isNull(); }
    krv::ImagePtr getLocalizerImage() const { return m_localizerImage; }
    MetaInfo getLocalizerMetaInfo() const { return m_localizerMetaInfo; }
    krv::Vector2<double> getLocalizerSpacing() const { return m_localizerSpacing; }
    unsigned int getNumberOfBscans() const { return static_cast<unsigned int>(m_bScanImages.size()); }
    // Per B-scan, index from 0. An index past the last B-scan gives an empty
    // value (null image, no positions, resolution 0, no meta information).
    krv::ImagePtr getBScanImage(unsigned int index) const;
    QList<krv::Vector2<double>> getBScanPositions(unsigned int index) const;
    double getBScanAxialResolution(unsigned int index) const;
    MetaInfo getBScanMetaInfo(unsigned int index) const;
    // Why the image of the B-scan is null, naming its file; empty when it
    // was loaded or the decoder does not say.
    QString getBScanImageProblem(unsigned int index) const;
    QList<QString> getImageURLs() const { return m_imageURLs; }

    // The registry of OCT decoders, keyed by codec name.
    static CaFactory<OCTDecoder, void>& getFactory();
    // A new decoder of that codec, owned by the caller; null when none is
    // registered under the name. Says on standard output which codec it
    // looks for.
    static std::unique_ptr<OCTDecoder> getOCTDecoder(const QString& codec);

protected:
    MetaInfo m_metaInfo;
    QString m_scanPattern;
    QString m_anatomicalTarget;
    krv::ImagePtr m_localizerImage;
    MetaInfo m_localizerMetaInfo;
    krv::Vector2<double> m_localizerSpacing;
    QList<krv::ImagePtr> m_bScanImages;
    QList<QList<krv::Vector2<double>>> m_bScanPositions;
    QList<double> m_bScanAxialResolutions;
    QList<MetaInfo> m_bScanMetaInfo;
    QList<QString> m_bScanImageProblems;
    QList<QString> m_imageURLs;
    QString m_problem;
};
