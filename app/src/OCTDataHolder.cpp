/*
 * Keeps the scan, segmentation and study that one OCT tab leaves for the next. setData() stores
 * them unchecked, so keepOnlyChildrenOf() has to run before the getters when the study may have
 * changed: the getters hand out whatever is stored.
 */
#include "OCTDataHolder.h"

#include <algorithm>
#include <vector>

namespace krv::oct {

namespace {

bool isChildOf(const DataPointer<Study>& study, const Data* item)
{
    if (!study || !item)
        return false;
    const std::vector<Data*> children = study->getAllChildren();
    return std::find(children.cbegin(), children.cend(), item) != children.cend();
}

// A segmentation names its scan by GUID.
bool holdsScanOf(const DataPointer<Study>& study, const OCTScanSegPtr& segmentation)
{
    // Needs a non-null segmentation: keepOnlyChildrenOf() tests isChildOf() first, which is false
    // for null, and the || then skips this call.
    const OCTScanPtr scan = segmentation->getOCTScan();
    if (!study || !scan)
        return false;
    const QString guid = scan->getGUID();
    const std::vector<Data*> children = study->getAllChildren();
    return std::any_of(children.cbegin(), children.cend(), [&](const Data* child) { return child->getGUID() == guid; });
}

} // namespace

void OCTDataHolder::setData(OCTScanPtr scan, OCTScanSegPtr segmentation, DataPointer<Study> study)
{
    m_scan = scan;
    m_segmentation = segmentation;
    m_study = study;
}

OCTScanPtr OCTDataHolder::getOCTScan() const
{
    return m_scan;
}

OCTScanSegPtr OCTDataHolder::getOCTScanSegmentation() const
{
    return m_segmentation;
}

void OCTDataHolder::keepOnlyChildrenOf(const DataPointer<Study>& study)
{
    if (!isChildOf(study, m_scan.get()))
        m_scan.reset();
    if (!isChildOf(study, m_segmentation.get()) || !holdsScanOf(study, m_segmentation))
        m_segmentation.reset();
}

} // namespace krv::oct
