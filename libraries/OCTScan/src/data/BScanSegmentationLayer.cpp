/*
 * Stores one boundary as 16-bit positions together with its name, and lets edits overwrite single
 * positions. Both slots pass their indices through checkIndex() before writing, so an edit never
 * changes the number of values. They do not emit bScanLayerChanged themselves.
 */
#include "data/BScanSegmentationLayer.h"

#include "data/OCTCheck.h"

namespace krv::oct {

namespace {

constexpr const char* kSlot = "krv::oct::BScanSegmentationLayer::changedLayerSegmentationGI";

// Goes through unsigned so that negative values wrap in a defined way: 65537 becomes 1 and -1
// becomes 65535.
unsigned short low16(int value)
{
    return static_cast<unsigned short>(static_cast<unsigned int>(value) & 0xFFFFu);
}

} // namespace

BScanSegmentationLayer::BScanSegmentationLayer() = default;

BScanSegmentationLayer::BScanSegmentationLayer(const krv::DynamicVector<unsigned short>& positions,
                                               LayerNamePtr name)
{
    KRV_OCT_CHECK(!name, "krv::oct::BScanSegmentationLayer::BScanSegmentationLayer",
                    "Got null layer name.");
    m_positions = positions;
    m_layerName = std::move(name);
}

BScanSegmentationLayer::~BScanSegmentationLayer() = default;

void BScanSegmentationLayer::setLayerData(const krv::DynamicVector<unsigned short>& positions,
                                          LayerNamePtr name)
{
    // Checked before either member is assigned, so a null name leaves the old positions and name
    // in place.
    KRV_OCT_CHECK(!name, "krv::oct::BScanSegmentationLayer::setLayerData", "Got null layer name.");
    m_positions = positions;
    m_layerName = std::move(name);
}

krv::DynamicVector<unsigned short> BScanSegmentationLayer::getLayerData() const
{
    return m_positions;
}

LayerNamePtr BScanSegmentationLayer::getLayerName() const
{
    return m_layerName;
}

unsigned int BScanSegmentationLayer::getNrOfValues() const
{
    return static_cast<unsigned int>(m_positions.size());
}

void BScanSegmentationLayer::checkIndex(int index) const
{
    // Tested before the cast, which would turn -1 into a huge index and report it as too large.
    KRV_OCT_CHECK(index < 0, kSlot, "Negative index position.");
    KRV_OCT_CHECK(static_cast<std::size_t>(index) >= m_positions.size(), kSlot,
                    "Index position too large");
}

void BScanSegmentationLayer::changedLayerSegmentationGI(int index, int value)
{
    checkIndex(index);
    m_positions[static_cast<std::size_t>(index)] = low16(value);
}

void BScanSegmentationLayer::changedLayerSegmentationGI(QList<int> indices, QList<int> values)
{
    KRV_OCT_CHECK(indices.size() != values.size(), kSlot,
                    "Size mismatch between indices and values");
    // All indices are checked before the first write, so a bad list leaves
    // the layer as it was.
    for (int index : indices)
        checkIndex(index);
    // Written in list order, so for a repeated index the last value stays: indices 3, 3 with
    // values 10, 20 leave 20.
    for (int i = 0; i < indices.size(); ++i)
        m_positions[static_cast<std::size_t>(indices[i])] = low16(values[i]);
}

} // namespace krv::oct
