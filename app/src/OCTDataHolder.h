#pragma once

#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include "Data/DataPointer.h"
#include "Data/Study.h"

namespace krv::oct {

// The scan and segmentation that the interactive OCT tabs hand over to each
// other, with the study they were chosen in. A tab writes them when the user
// leaves it; the next OCT tab that becomes active takes them over.
class OCTDataHolder
{
public:
    void setData(OCTScanPtr scan, OCTScanSegPtr segmentation, DataPointer<Study> study);
    OCTScanPtr getOCTScan() const;
    OCTScanSegPtr getOCTScanSegmentation() const;

    // Lets go of the scan and of the segmentation unless the study still
    // holds them as its children, and of the segmentation also when the
    // study no longer holds its scan: an item removed from the study, or one
    // of another study, must not come back into a tab. A null study holds
    // nothing.
    void keepOnlyChildrenOf(const DataPointer<Study>& study);

private:
    OCTScanPtr m_scan;
    OCTScanSegPtr m_segmentation;
    // Only kept, never handed out.
    DataPointer<Study> m_study;
};

} // namespace krv::oct
