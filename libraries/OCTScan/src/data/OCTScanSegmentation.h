#pragma once

#include "data/BScanSegmentation.h"
#include "data/LayerName.h"
#include "data/OCTScan.h"
#include "data/SegmentationMask.h"

#include "Data/DataPointer.h"
#include "Data/ProcessData.h"
#include "data/LayerMatrix.h"
#include "ImageLib/Vector2.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

#include <memory>

namespace krv::oct {

// One segmentation of one OCT scan: the boundaries found in every B-scan, the
// mask of marked regions and the fovea. Its content is stored as one Base64
// record in the "Data" attribute; a loaded item keeps that text until its
// content is first used, and an item never decoded is saved with exactly the
// text it was loaded with.
//
// A segmentation run never writes the item itself: it works on a working
// copy, which only its worker touches, and hands the result over whole once
// it has finished (takeContentOf). Whatever reads the item meanwhile (a
// store, another tab) reads it as it was before the run.
class OCTScanSegmentation : public ProcessData
{
    Q_OBJECT

public:
    using BScanList = QList<BScanSegmentationPtr>;
    using FoveaPosition = QPair<krv::Vector2<double>, bool>;

    // Only for the factory, before loading.
    OCTScanSegmentation();
    // An empty segmentation of the scan, which is decoded from its export
    // first if need be.
    explicit OCTScanSegmentation(const OCTScanPtr& scan);
    ~OCTScanSegmentation() override;
    OCTScanSegmentation(const OCTScanSegmentation&) = delete;
    OCTScanSegmentation& operator=(const OCTScanSegmentation&) = delete;

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;
    static _krv::StringMixer classId();

    void ensureInitialized();
    // Replaces the content with the decoded stored text; a damaged record
    // throws krv::ParsingError and leaves the item as it was.
    void initializeFromBase64String();
    QString toBase64String() const;
    bool isDecoded() const;

    int getNrOfBScans();
    BScanSegmentationPtr getBScanSegmentation(int index);
    SegmentationMaskPtr getSegmentationMask();
    FoveaPosition getFoveaPosition();
    void setFoveaPosition(const FoveaPosition& position);
    QList<LayerNamePtr> getAllLayerNames();
    LayerMatrixPtr getVolumeLayer(const LayerNamePtr& name);
    bool setVolumeLayer(const LayerMatrixPtr& layer,
                        const LayerNamePtr& name);
    void setEmptySegmentation();
    OCTScanPtr getOCTScan() const;

    // A new item of the same scan holding a copy of this one's content (the
    // layers of every B-scan, the mask and the fovea), for a segmentation
    // run to write; decodes this item first if need be. The copy shares
    // nothing that this item's readers may reach.
    DataPointer<OCTScanSegmentation> workingCopy();
    // Replaces the content with that of the copy, whole, in one step: what
    // a finished run wrote. The copy is left empty.
    void takeContentOf(OCTScanSegmentation& copy);

protected:
    using ProcessData::doLoad;
    using ProcessData::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    void decodeIfNeeded();

    OCTScanPtr m_scan;
    QString m_storedText;
    std::shared_ptr<BScanList> m_bScans;
    SegmentationMaskPtr m_mask;
    krv::Vector2<double> m_fovea;
    bool m_foveaValid = false;
    bool m_decoded = false;
};

} // namespace krv::oct

// Registers the factory of the item class once; returns 1.
int createOCTScanSegmentationFactory();

using OCTScanSegPtr = DataPointer<krv::oct::OCTScanSegmentation>;
Q_DECLARE_METATYPE(OCTScanSegPtr)
