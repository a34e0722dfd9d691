/*
 * Keeps the segmentation of one OCT scan (layer positions for each B-scan, a mask and a fovea
 * position) and stores it as one Base64 text in a data tree node. Loading only keeps that text;
 * the content getters decode it on first use, and from then on the decoded members are the truth
 * and the text is empty. Decoding builds the mask from the scan, so the scan has to be set before
 * it. Saving writes an undecoded text back unchanged and encodes the members otherwise. A
 * segmentation run can work on a separate copy, whose content is moved back into the item in one
 * step.
 */
#include "data/OCTScanSegmentation.h"

#include "data/BScan.h"
#include "data/LayerNameInvalid.h"
#include "data/OCTCheck.h"
#include "data/SegmentationRecord.h"

#include "Base/CaFactory.h"
#include "Data/DataTreeNode.h"

#include <QThread>

#include <iostream>

namespace {

class OCTScanSegmentationFactory : public CaFactory<Data>::Factory
{
public:
    OCTScanSegmentationFactory()
    {
        // Registers this object under the item's class id, so that an item can be created from the
        // id alone. What it creates has neither scan nor content until doLoad fills it.
        Data::getFactory().registerFactory(krv::oct::OCTScanSegmentation::classId(), this);
    }
    Data* createInstance() override { return new krv::oct::OCTScanSegmentation; }
};

} // namespace

KRV_FACTORY_REGISTRATION(OCTScanSegmentationFactory)

namespace krv::oct {

namespace {

// These keys are part of the saved data. With another name for "Data", doLoad would find no text
// in items saved before and refuse them.
const char* const kDataAttribute = "Data";
const char* const kVersionAttribute = "krv::oct::Segmentation::DataVersion";
const char* const kScanMember = "OCTScan";

} // namespace

// Leaves the item without a scan and undecoded; doLoad or workingCopy fills in the rest.
OCTScanSegmentation::OCTScanSegmentation() = default;

OCTScanSegmentation::OCTScanSegmentation(const OCTScanPtr& scan)
{
    // Both calls below read the scan: the first for the mask, the second for the number of
    // B-scans.
    m_scan = scan;
    // The empty record builds the mask, which refuses a null scan.
    initializeFromBase64String();
    setEmptySegmentation();
}

OCTScanSegmentation::~OCTScanSegmentation() = default;

_krv::StringMixer OCTScanSegmentation::classId()
{
    return "OCTScanSegmentation";
}

_krv::StringMixer OCTScanSegmentation::getClassId() const
{
    return classId();
}

bool OCTScanSegmentation::isA(const _krv::StringMixer& id) const
{
    // The base class is asked as well, so the item also answers to the ids that ProcessData
    // accepts.
    return id == classId() || ProcessData::isA(id);
}

bool OCTScanSegmentation::isDecoded() const
{
    // Only reports the state and does not decode, unlike the content getters.
    return m_decoded;
}

void OCTScanSegmentation::ensureInitialized()
{
    decodeIfNeeded();
}

void OCTScanSegmentation::decodeIfNeeded()
{
    if (!m_decoded)
        initializeFromBase64String();
}

void OCTScanSegmentation::initializeFromBase64String()
{
    // Everything is built aside first: a damaged record throws before the
    // item changes, so nothing the user has is replaced by half a record.
    const SegmentationRecord record = m_storedText.isEmpty()
                                          ? SegmentationRecord()
                                          : SegmentationRecord::fromBase64(m_storedText);
    // Stands for an id that no known layer has; stored layers whose looked-up name equals it are
    // skipped below.
    const LayerNameInvalid invalid;
    auto bScans = std::make_shared<BScanList>();
    bScans->reserve(record.bScans.size());
    for (const auto& layers : record.bScans) {
        auto bScan = std::make_shared<BScanSegmentation>();
        for (const auto& stored : layers) {
            const LayerNamePtr name = LayerName::getLayerNameById(stored.id);
            if (*name == invalid)
                continue;
            auto layer = std::make_shared<BScanSegmentationLayer>(stored.positions, name);
            // Decoding runs in whichever thread first asks for content, and a new QObject belongs
            // to the thread that made it. The layer is therefore handed to the item's own thread.
            layer->moveToThread(thread());
            bScan->addLayer(layer);
        }
        // Appended even when every layer was skipped, so that the index in the list stays the
        // index of the B-scan in the record.
        bScans->append(bScan);
    }
    auto mask = std::make_shared<SegmentationMask>(m_scan);
    for (const QPolygonF& polygon : record.polygons)
        mask->addPolygon(polygon);

    if (record.foveaValid)
        std::cout << "OCTScanSegmentation::initializeFromBase64String: fovea position (X,Z) at "
                  << record.fovea.x << " x " << record.fovea.y << std::endl;
    else
        std::cout << "OCTScanSegmentation::initializeFromBase64String: no fovea position saved"
                  << std::endl;

    m_bScans = bScans;
    m_mask = mask;
    m_fovea = record.foveaValid ? record.fovea : krv::Vector2<double>(0.0, 0.0);
    m_foveaValid = record.foveaValid;
    // toBase64String prefers the text to the members. If it stayed here, later changes to layers
    // or mask would not be saved.
    m_storedText.clear();
    m_decoded = true;
}

QString OCTScanSegmentation::toBase64String() const
{
    // A text that is still there has not been decoded, so it is the whole content and can be
    // written without the cost of decoding and encoding.
    if (!m_storedText.isEmpty())
        return m_storedText;
    // An item that was never loaded nor built has no content to write; its
    // record stays as empty as its loaded "Data" was.
    if (!m_bScans || !m_mask)
        return QString();
    SegmentationRecord record;
    record.bScans.reserve(m_bScans->size());
    for (const auto& bScan : *m_bScans) {
        QVector<SegmentationRecord::Layer> layers;
        for (const auto& layer : bScan->getAllLayers())
            layers.append({layer->getLayerName()->getId(), layer->getLayerData()});
        record.bScans.append(layers);
    }
    record.polygons = m_mask->getPolygons();
    record.foveaValid = m_foveaValid;
    record.fovea = m_fovea;
    return record.toBase64();
}

int OCTScanSegmentation::getNrOfBScans()
{
    decodeIfNeeded();
    // Counts the B-scans of the segmentation, which can differ from the scan's own number;
    // setVolumeLayer handles that case.
    return m_bScans->size();
}

BScanSegmentationPtr OCTScanSegmentation::getBScanSegmentation(int index)
{
    decodeIfNeeded();
    // The condition given to the check describes the failure. With 3 stored B-scans, indexes 0 to
    // 2 pass and 3 is refused.
    KRV_OCT_CHECK(index < 0 || index >= m_bScans->size(),
                  "krv::oct::OCTScanSegmentation::getBScanSegmentation",
                  "Cannot acces BScan segmentation, index out of bounds.");
    return m_bScans->at(index);
}

SegmentationMaskPtr OCTScanSegmentation::getSegmentationMask()
{
    decodeIfNeeded();
    return m_mask;
}

OCTScanSegmentation::FoveaPosition OCTScanSegmentation::getFoveaPosition()
{
    decodeIfNeeded();
    // The second part says whether the position counts. A record without a fovea decodes to (0, 0)
    // and false, so the coordinates alone do not show that it is missing.
    return {m_fovea, m_foveaValid};
}

void OCTScanSegmentation::setFoveaPosition(const FoveaPosition& position)
{
    m_fovea = position.first;
    m_foveaValid = position.second;
}

QList<LayerNamePtr> OCTScanSegmentation::getAllLayerNames()
{
    decodeIfNeeded();
    QList<LayerNamePtr> names;
    // Without a scan the stored list says how many B-scans there are.
    const int nrOfBScans = m_scan ? std::min<int>(m_scan->getNrOfBScans(), m_bScans->size())
                                  : m_bScans->size();
    for (int b = 0; b < nrOfBScans; ++b) {
        const BScanSegmentationPtr& bScan = m_bScans->at(b);
        if (!bScan)
            continue;
        for (const LayerNamePtr& name : bScan->getAllLayerNames()) {
            if (!names.contains(name))
                names.append(name);
        }
    }
    return names;
}

LayerMatrixPtr OCTScanSegmentation::getVolumeLayer(const LayerNamePtr& name)
{
    constexpr const char* operation = "krv::oct::OCTScanSegmentation::getVolumeLayer";
    KRV_OCT_CHECK(!m_scan, operation, "Null OCT scan.");
    // A scan loaded with its segmentation from the patient file has no
    // B-scans until it is decoded; it would read as a scan without any.
    m_scan->ensureLoaded();
    const auto first = m_scan->getNrOfBScans() > 0 ? m_scan->getBScan(0) : nullptr;
    KRV_OCT_CHECK(!first, operation, "First BScan is null.");
    KRV_OCT_CHECK(!name, operation, "Null layer name.");
    const unsigned int nrOfBScans = m_scan->getNrOfBScans();
    const unsigned int nrOfAScans = first->getNrOfAScans();
    // One row for each B-scan and one column for each A-scan, with the width taken from the first
    // B-scan: 3 B-scans of 4 A-scans give a 3 x 4 matrix.
    auto matrix = LayerMatrixPtr::create(nrOfBScans, nrOfAScans);
    for (unsigned int b = 0; b < nrOfBScans; ++b) {
        // Fails on the index when fewer B-scans are stored than the scan has, so a matrix with
        // unfilled rows is not returned.
        const BScanSegmentationPtr bScan = getBScanSegmentation(static_cast<int>(b));
        KRV_OCT_CHECK(!bScan, operation, QStringLiteral("Segmentation for BScan nr %1 is null.").arg(b));
        const auto layer = bScan->getLayer(name);
        // Every layer must be as wide as the first B-scan, because the copy below reads exactly
        // that many values from it.
        KRV_OCT_CHECK(layer->getNrOfValues() != nrOfAScans, operation,
                      QStringLiteral("Mismatch between nr of Ascans (%1) and segmentation layer size (%2).")
                          .arg(nrOfAScans)
                          .arg(layer->getNrOfValues()));
        const krv::DynamicVector<unsigned short> positions = layer->getLayerData();
        std::copy(positions.data(), positions.data() + nrOfAScans, matrix->rowData(b));
    }
    return matrix;
}

bool OCTScanSegmentation::setVolumeLayer(const LayerMatrixPtr& layer,
                                         const LayerNamePtr& name)
{
    constexpr const char* operation = "krv::oct::OCTScanSegmentation::setVolumeLayer";
    KRV_OCT_CHECK(!layer, operation, "Null surface volume layer.");
    KRV_OCT_CHECK(!name, operation, "Null layer name.");
    KRV_OCT_CHECK(!m_scan, operation, "Null OCT scan.");
    m_scan->ensureLoaded();
    const unsigned int nrOfBScans = m_scan->getNrOfBScans();
    KRV_OCT_CHECK(layer->rows() != nrOfBScans, operation,
                  QStringLiteral("Mismatch between rows (%1) in surface and nr of BScans (%2)")
                      .arg(layer->rows())
                      .arg(nrOfBScans));
    // The list does not exist before decoding, and its size is compared next.
    decodeIfNeeded();
    // A list of another length cannot be matched to the scan, so it is replaced by empty entries.
    // With 2 stored B-scans and 3 in the scan, the layers of both stored ones are dropped, under
    // other names too.
    if (static_cast<unsigned int>(m_bScans->size()) != nrOfBScans)
        setEmptySegmentation();
    for (unsigned int b = 0; b < nrOfBScans; ++b) {
        // A reference into the list, so that an entry created for a null one is kept there.
        BScanSegmentationPtr& bScan = (*m_bScans)[static_cast<int>(b)];
        if (!bScan)
            bScan = std::make_shared<BScanSegmentation>();
        auto bScanLayer = std::make_shared<BScanSegmentationLayer>(layer->getRow(b), name);
        // Layers made by a segmentation run are born in its worker thread;
        // the editor reaches them through connections, which must be served
        // by the item's thread, not by a thread that has ended.
        bScanLayer->moveToThread(thread());
        bScan->addLayer(bScanLayer);
    }
    return true;
}

void OCTScanSegmentation::setEmptySegmentation()
{
    KRV_OCT_CHECK(!m_scan, "krv::oct::OCTScanSegmentation::setEmptySegmentation", "Null OCT scan.");
    m_scan->ensureLoaded();
    // Decoding has to come before the list is replaced; done later, it would put the stored layers
    // back over the empty ones. Mask and fovea position are kept.
    decodeIfNeeded();
    auto bScans = std::make_shared<BScanList>();
    const unsigned int nrOfBScans = m_scan->getNrOfBScans();
    bScans->reserve(static_cast<int>(nrOfBScans));
    for (unsigned int b = 0; b < nrOfBScans; ++b)
        bScans->append(std::make_shared<BScanSegmentation>());
    m_bScans = bScans;
}

OCTScanPtr OCTScanSegmentation::getOCTScan() const
{
    return m_scan;
}

DataPointer<OCTScanSegmentation> OCTScanSegmentation::workingCopy()
{
    decodeIfNeeded();
    DataPointer<OCTScanSegmentation> copy(new OCTScanSegmentation);
    // The scan is shared, not copied; layers and mask are duplicated, so changes to them in the
    // copy do not reach this item.
    copy->m_scan = m_scan;
    auto bScans = std::make_shared<BScanList>();
    bScans->reserve(m_bScans->size());
    for (const BScanSegmentationPtr& bScan : *m_bScans) {
        if (!bScan) {
            bScans->append(bScan);
            continue;
        }
        // New layers in the same order: the run replaces some of them from
        // its worker, while the editor may still be connected to these.
        auto own = std::make_shared<BScanSegmentation>();
        for (const BScanSegmentationLayerPtr& layer : bScan->getAllLayers())
            own->addLayer(std::make_shared<BScanSegmentationLayer>(layer->getLayerData(), layer->getLayerName()));
        bScans->append(own);
    }
    copy->m_bScans = bScans;
    copy->m_mask = std::make_shared<SegmentationMask>(*m_mask);
    copy->m_fovea = m_fovea;
    copy->m_foveaValid = m_foveaValid;
    copy->m_decoded = true;
    return copy;
}

void OCTScanSegmentation::takeContentOf(OCTScanSegmentation& copy)
{
    // Checked before anything is moved, so that a refused copy leaves this item as it was.
    KRV_OCT_CHECK(!copy.m_decoded || !copy.m_bScans || !copy.m_mask, "krv::oct::OCTScanSegmentation::takeContentOf",
                  "The copy holds no content.");
    // Moving swaps the pointers only. Whoever still holds the former mask or a former B-scan keeps
    // the old object and has to ask the item again for the new one.
    m_bScans = std::move(copy.m_bScans);
    m_mask = std::move(copy.m_mask);
    m_fovea = copy.m_fovea;
    m_foveaValid = copy.m_foveaValid;
    m_storedText.clear();
    m_decoded = true;
    // The copy has been emptied; the mark makes a second call with it fail the check above.
    copy.m_decoded = false;
}

CaError OCTScanSegmentation::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    const std::string prefix = detail::checkMessage(__FILE__, "krv::oct::OCTScanSegmentation::doSave", "");
    std::cout << prefix << std::endl;
    // The base class writes first, and its error ends the save before scan or record are added to
    // the node.
    const CaError error = ProcessData::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    std::cout << prefix << "done saving base" << std::endl;
    if (m_scan) {
        DataTreeNode* member = node->insertMemberNode(kScanMember);
        // The scan's own failure does not stop the segmentation from being
        // saved.
        if (member)
            Data::saveToNode(m_scan.get(), member, savedPaths);
    }
    node->insertAttribute(kVersionAttribute, QStringLiteral("1"));
    node->insertAttribute(kDataAttribute, toBase64String());
    std::cout << prefix << "done" << std::endl;
    return CaError::nullError;
}

CaError OCTScanSegmentation::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    const CaError error = ProcessData::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;
    // For a node of another class only the base part is loaded, and this class's members stay
    // untouched.
    if (node->getClassId() != classId().toQString())
        return CaError::nullError;
    m_storedText = node->getAttribute(kDataAttribute);
    // An empty text is refused here because decoding would take it for an empty record and the
    // loss would go unnoticed.
    if (m_storedText.isEmpty())
        return CaError("ID0", "Data attribute must not be empty");
    // A node without this member leaves the current scan in place.
    if (DataTreeNode* member = node->getMemberNode(kScanMember)) {
        CaError scanError;
        Data* item = Data::loadFromNode(member, loadedItems, scanError);
        const OCTScanPtr scan(item);
        KRV_OCT_CHECK(!scan, "krv::oct::OCTScanSegmentation::doLoad", "OCT scan is null after loading.");
        m_scan = scan;
    }
    // Content decoded earlier belongs to the former text. Dropping it and clearing the flag makes
    // the next getter decode the new one.
    m_bScans.reset();
    m_mask.reset();
    m_decoded = false;
    return CaError::nullError;
}

} // namespace krv::oct
