/*
 * Packs overlapping labels into the bits of a byte volume. createLabel reserves a bit in m_labels;
 * adding to, removing from, clearing or deleting a label then changes that bit voxel by voxel and
 * notifies observers. These operations use the pixels that ImageData already holds and do not load
 * them, so the volume must have been loaded or set beforehand. doSave and doLoad carry the label
 * table to and from numbered attributes of the node, while the pixels travel separately through
 * doBinSave and doBinLoad.
 */
#include "DataItems/LabeledBitVolumeData.h"

#include "Base/LogLine.h"
#include "Data/DataTreeNode.h"
#include "DataItems/DataItemFactory.h"
#include "DataItems/ItemAttributes.h"
#include "IO/VolumeEncoder.h"
#include "ImageLib/krvPixelTraits.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>

namespace {

using LabeledBitVolumeDataFactory = DataItemFactory<LabeledBitVolumeData, &createImage3DDataFactory>;

// Bit 0 is never a label, so seven bits are left.
constexpr std::size_t maximumLabels = 7;

const QString countKey = QStringLiteral("NumberOfLabels");

// The numbers start at 0, so the first label uses Label_0, LabelValue_0 and LabelColor_0. doLoad
// repeats the three prefixes for storedIndexLimit; a prefix changed in one place only would make
// stored labels go uncounted.
QString nameKey(int i)
{
    return QStringLiteral("Label_%1").arg(i);
}

QString valueKey(int i)
{
    return QStringLiteral("LabelValue_%1").arg(i);
}

QString colorKey(int i)
{
    return QStringLiteral("LabelColor_%1").arg(i);
}

// The voxels the label operations visit: x * y * z, none when an extent is
// not positive, and never more than the volume has bytes.
std::int64_t voxelCount(const krv::Image& volume)
{
    const krv::Vector3<int>& extent = volume.getDimensions();
    if (extent.x < 1 || extent.y < 1 || extent.z < 1)
        return 0;
    // Widening the first factor makes the whole product 64 bits wide: 2048 x 2048 x 1024 is
    // 4294967296, more than a 32-bit int holds.
    const std::int64_t count = std::int64_t(extent.x) * extent.y * extent.z;
    return std::min<std::int64_t>(count, volume.getSizeInBytes());
}

void setBit(unsigned char& voxel, unsigned char value)
{
    // The voxel's other labels stay: 2 with value 4 becomes 6, and setting 4 once more changes
    // nothing.
    voxel |= value;
}

// Only a bit that is set is taken away: nothing is borrowed from the others.
void dropBit(unsigned char& voxel, unsigned char value)
{
    // With value 4, a voxel of 6 becomes 2 and a voxel of 2 stays 2; without the test, 2 - 4 would
    // wrap to 254 and set bits of other labels.
    if ((voxel & value) != 0)
        voxel -= value;
}

unsigned char* voxelsOf(krv::Image& volume)
{
    return static_cast<unsigned char*>(volume.getData());
}

} // namespace

KRV_FACTORY_CREATE_FUNCTION(LabeledBitVolumeDataFactory)

const char* const LabeledBitVolumeData::LABELS_CHANGED = "LabeledBitVolumeData::LABELS_CHANGED";
const char* const LabeledBitVolumeData::BIT_VOLUME_CHANGED = "LabeledBitVolumeData::BIT_VOLUME_CHANGED";

LabeledBitVolumeData::LabeledBitVolumeData() = default;

// The voxels are shared but the table is not: a bit changed through one item shows in the other,
// while a label created in one is unknown to the other.
LabeledBitVolumeData::LabeledBitVolumeData(const LabeledBitVolumeData& other)
    : Image3DData(other), m_labels(other.m_labels)
{
}

LabeledBitVolumeData& LabeledBitVolumeData::operator=(const LabeledBitVolumeData& other)
{
    if (&other == this)
        return *this;
    Image3DData::operator=(other);
    m_labels = other.m_labels;
    return *this;
}

LabeledBitVolumeData::~LabeledBitVolumeData() = default;

_krv::StringMixer LabeledBitVolumeData::classId()
{
    return "LabeledBitVolumeData";
}

_krv::StringMixer LabeledBitVolumeData::getClassId() const
{
    return classId();
}

bool LabeledBitVolumeData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Image3DData::isA(id);
}

bool LabeledBitVolumeData::createLabel(const std::string& name, const Color& color)
{
    if (m_labels.count(name) != 0) {
        KRV_ERROR << "Label '" << name << "' already exists.";
        return false;
    }
    if (m_labels.size() >= maximumLabels) {
        KRV_ERROR << "Too many labels.";
        return false;
    }
    const auto inUse = [this](unsigned int value) {
        return std::any_of(m_labels.begin(), m_labels.end(),
                           [value](const LabelTable::value_type& label) { return label.second.value == value; });
    };
    // Of labels + 1 candidates at least one is free.
    unsigned int value = 2;
    // With 2 and 8 taken, 2 is in use and 4 is free, so the gap is filled. The limit above leaves
    // at most six labels here, hence at most six doublings, and the highest result, 128, still
    // fits the byte.
    for (std::size_t tried = 1; tried <= m_labels.size() && inUse(value); ++tried)
        value *= 2;
    m_labels[name] = Label{static_cast<unsigned char>(value), color};
    notify(LABELS_CHANGED);
    return true;
}

bool LabeledBitVolumeData::removeLabel(const std::string& name)
{
    const Label* label = findLabel(name);
    // volume() is tested first because clearBit dereferences it unchecked. Without a held volume
    // the label stays in the table.
    if (!label || !volume())
        return false;
    // The bit must go before the entry: label points into m_labels and is invalid after the erase.
    // Bits left behind would also show up in the next label that is given the same value.
    clearBit(label->value);
    m_labels.erase(name);
    notify(BIT_VOLUME_CHANGED);
    return true;
}

bool LabeledBitVolumeData::clearLabel(const std::string& name)
{
    const Label* label = findLabel(name);
    if (!label || !volume())
        return false;
    clearBit(label->value);
    notify(BIT_VOLUME_CHANGED);
    return true;
}

bool LabeledBitVolumeData::addToLabel(const std::string& name, krv::ImagePtr segmented)
{
    return changeSegment(name, segmented, &setBit);
}

bool LabeledBitVolumeData::removeFromLabel(const std::string& name, krv::ImagePtr segmented)
{
    return changeSegment(name, segmented, &dropBit);
}

bool LabeledBitVolumeData::changeSegment(const std::string& name, const krv::ImagePtr& segmented,
                                         void (*change)(unsigned char& voxel, unsigned char value))
{
    const Label* label = checkSegmented(name, segmented);
    if (!label)
        return false;
    // checkSegmented has already established that the volume exists and that both images have
    // equal dimensions, so the dereference holds and one index serves both.
    krv::Image& target = *volume();
    unsigned char* voxels = voxelsOf(target);
    const unsigned char* segment = voxelsOf(*segmented);
    const std::int64_t count = voxelCount(target);
    for (std::int64_t i = 0; i < count; ++i) {
        // A mask that marks its voxels with 255 instead of 1 changes nothing, though the call
        // still notifies and returns true.
        if (segment[i] == 1)
            change(voxels[i], label->value);
    }
    notify(BIT_VOLUME_CHANGED);
    return true;
}

bool LabeledBitVolumeData::isLabel(const std::string& name) const
{
    return m_labels.count(name) != 0;
}

bool LabeledBitVolumeData::getValue(const std::string& name, unsigned char& value) const
{
    // An unknown name is not logged here, unlike in findLabel, and value keeps its old content.
    const auto label = m_labels.find(name);
    if (label == m_labels.end())
        return false;
    value = label->second.value;
    return true;
}

bool LabeledBitVolumeData::getColor(const std::string& name, Color& color) const
{
    const auto label = m_labels.find(name);
    if (label == m_labels.end())
        return false;
    color = label->second.color;
    return true;
}

int LabeledBitVolumeData::getNumberOfLabels() const
{
    return static_cast<int>(m_labels.size());
}

void LabeledBitVolumeData::getLabels(std::vector<std::string>& names) const
{
    for (const auto& label : m_labels)
        names.push_back(label.first);
}

void LabeledBitVolumeData::getLabels(std::vector<std::string>& names, std::vector<unsigned char>& values) const
{
    for (const auto& label : m_labels) {
        names.push_back(label.first);
        values.push_back(label.second.value);
    }
}

void LabeledBitVolumeData::getLabels(std::vector<std::string>& names, std::vector<Color>& colors,
                                     std::vector<unsigned char>& values) const
{
    // Both passes walk the same map in name order, so entries with the same index belong together,
    // provided the three vectors had equal lengths on entry.
    getLabelsAndColors(names, colors);
    for (const auto& label : m_labels)
        values.push_back(label.second.value);
}

void LabeledBitVolumeData::getLabelsAndColors(std::vector<std::string>& names, std::vector<Color>& colors) const
{
    for (const auto& label : m_labels) {
        names.push_back(label.first);
        colors.push_back(label.second.color);
    }
}

CaError LabeledBitVolumeData::doBinLoad(VolumeDecoder* decoder)
{
    return decodeThroughLookup(decoder, "Cannot get decoder. Reason: ", true);
}

CaError LabeledBitVolumeData::doBinSave(std::unique_ptr<VolumeEncoder> encoder, const krv::OpenedFolder* folder) const
{
    if (!encoder)
        KRV_INFO << "Save " << getUris().size() << " bit volume slices.";
    return encodeThroughLookup(std::move(encoder), folder);
}

CaError LabeledBitVolumeData::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    CaError error = Image3DData::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    error = node->writeAttribute(countKey, static_cast<int>(m_labels.size()));
    if (error != CaError::nullError) {
        KRV_ERROR << "Cannot store '" << countKey << "'. Reason: " << error.toString();
        return error;
    }
    const auto checked = [node](const QString& key, const auto& value) {
        const CaError written = node->writeAttribute(key, value);
        if (written != CaError::nullError)
            KRV_ERROR << "Cannot store '" << key << "'. Reason: " << written.toString();
        return written;
    };
    int i = 0;
    // Numbers follow the order of the names, not of creation or of bits: labels created as bone,
    // then air are stored as air under 0 and bone under 1. Adding a label can therefore renumber
    // others in the next save.
    for (const auto& label : m_labels) {
        checked(nameKey(i), label.first);
        error = checked(valueKey(i), static_cast<int>(label.second.value));
        const Color& color = label.second.color;
        // The three channels form one text such as 255 0 128, with single blanks, which is the
        // form loadLabel splits again.
        node->insertAttribute(colorKey(i), QStringLiteral("%1 %2 %3").arg(color.x).arg(color.y).arg(color.z));
        ++i;
    }
    return error;
}

CaError LabeledBitVolumeData::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    CaError error = Image3DData::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;
    // Cleared before the count is read, so that a node without a count leaves an empty table and
    // not the labels held earlier.
    m_labels.clear();
    int count = 0;
    error = readItemAttribute(node, countKey, count);
    if (error != CaError::nullError) {
        KRV_ERROR << "Cannot find '" << countKey << "' as attribute. Reason: " << error.toString();
        return error;
    }
    // An item without labels is valid: a count of 0 loads successfully.
    if (count < 1)
        return CaError::nullError;
    // The count comes from a file: beyond the last label stored there is
    // nothing to find, however large it claims to be.
    const int stored = std::min(count, storedIndexLimit(node, {"Label_", "LabelValue_", "LabelColor_"}));
    // If the count claims 1000 but attributes exist only for labels 0 to 2, stored is 3 and the
    // loop ends there. A label that cannot be read does not stop the loop, so those after it are
    // still loaded.
    for (int i = 0; i < stored; ++i)
        error = loadLabel(node, i);
    if (stored < count) {
        KRV_ERROR << "Cannot load the labels " << stored << " to " << count - 1 << ": nothing is stored for them.";
        int value = 0;
        // Nothing is stored for label count - 1, so this read yields the ATTRIBUTE_NOT_FOUND error
        // that reading every claimed label would have ended with. value itself is not used.
        error = readItemAttribute(node, valueKey(count - 1), value);
    }
    return error;
}

CaError LabeledBitVolumeData::loadLabel(const DataTreeNode* node, int i)
{
    // Set when the name or the value is absent or empty; such a label is not entered below. A
    // value text that does not parse is logged by readItemAttribute but does not set it.
    bool bad = false;
    const auto read = [node, &bad](const QString& key, auto& value) {
        const CaError error = readItemAttribute(node, key, value);
        if (error != CaError::nullError) {
            KRV_ERROR << "Cannot load '" << key << "'. Reason: " << error.toString();
            bad = true;
        }
        return error;
    };
    QString name;
    read(nameKey(i), name);
    // Read as an int because stream extraction into an unsigned char would take only the character
    // 1 from the text 128.
    int value = 0;
    const CaError error = read(valueKey(i), value);
    // Empty parts are kept so that the count of three is strict: a missing attribute, a text with
    // two numbers and one with a trailing blank are all refused.
    const QStringList parts = node->getAttribute(colorKey(i)).split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() != 3) {
        KRV_ERROR << "Cannot load '" << colorKey(i) << "'. Reason: " << error.toString();
        return error;
    }
    if (!bad) {
        // toUInt gives 0 for a part that is no number, and the cast keeps the low eight bits, so
        // 300 becomes 44.
        const Color color(static_cast<unsigned char>(parts[0].toUInt()), static_cast<unsigned char>(parts[1].toUInt()),
                          static_cast<unsigned char>(parts[2].toUInt()));
        // emplace does not overwrite: if two stored labels share a name, the one with the lower
        // number stays.
        m_labels.emplace(name.toStdString(), Label{static_cast<unsigned char>(value), color});
    }
    return error;
}

const LabeledBitVolumeData::Label* LabeledBitVolumeData::findLabel(const std::string& name) const
{
    const auto label = m_labels.find(name);
    if (label == m_labels.end()) {
        KRV_ERROR << "Cannot find " << name << " as label in internal list.";
        return nullptr;
    }
    // The pointer leads into the map. It survives the insertion of other labels, but not the
    // removal of this one or a reload of the table.
    return &label->second;
}

krv::Image* LabeledBitVolumeData::volume() const
{
    // heldImage does not load, so an item whose pixels have not been read yet is refused just like
    // one that has none.
    if (!heldImage()) {
        KRV_ERROR << "Internal volume is not defined.";
        return nullptr;
    }
    return heldImage().data();
}

void LabeledBitVolumeData::clearBit(unsigned char value)
{
    // Callers must have tested volume() before, since the result is dereferenced without a check.
    krv::Image& target = *volume();
    unsigned char* voxels = voxelsOf(target);
    const std::int64_t count = voxelCount(target);
    for (std::int64_t i = 0; i < count; ++i)
        dropBit(voxels[i], value);
}

const LabeledBitVolumeData::Label* LabeledBitVolumeData::checkSegmented(const std::string& name,
                                                                        const krv::ImagePtr& segmented) const
{
    const Label* label = findLabel(name);
    if (!label)
        return nullptr;
    // A null image gets the same message as a wrong pixel type. Testing it first keeps the later
    // uses of segmented valid.
    if (!segmented || segmented->getPixelTypeId() != krv::ImageBase::UInt8) {
        KRV_ERROR << "Segmented image is not of type UNSIGNED_CHAR.";
        return nullptr;
    }
    const krv::Image* target = volume();
    if (!target)
        return nullptr;
    if (target->getDimensions() != segmented->getDimensions()) {
        KRV_ERROR << "Segmented image has different dimensions.";
        return nullptr;
    }
    // The segmented image is known to be UInt8 by now, so this test restricts the volume: one with
    // several components per voxel is refused, as a single index could not address matching voxels
    // in both.
    if (krv::getNumberOfComponents(target->getPixelTypeId())
        != krv::getNumberOfComponents(segmented->getPixelTypeId())) {
        KRV_ERROR << "Segmented image has different number of channels.";
        return nullptr;
    }
    return label;
}
