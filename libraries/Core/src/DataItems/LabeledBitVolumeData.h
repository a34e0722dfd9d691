#pragma once

#include "DataItems/Image3DData.h"
#include "TVector3d.h"
#include "krvCoreExport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// A volume of one byte per voxel that holds up to seven named labels at once,
// one bit each (values 2 to 128; bit 0 is never a label), so that a voxel may
// belong to several labels. Voxels join or leave a label through a segmented
// image of the volume's size whose voxels are 1 where the segment is. The
// label table is stored as attributes of the item's node; the volume is the
// binary part, as for every image item. The label operations do not ask for
// the volume to be written: only setImage does.
class KRV_CORE_EXPORT LabeledBitVolumeData : public Image3DData
{
public:
    using Color = TVector3d<unsigned char>;

    static const char* const LABELS_CHANGED;
    static const char* const BIT_VOLUME_CHANGED;

    LabeledBitVolumeData();
    // Shares the volume and copies the label table.
    LabeledBitVolumeData(const LabeledBitVolumeData& other);
    LabeledBitVolumeData& operator=(const LabeledBitVolumeData& other);
    ~LabeledBitVolumeData() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    // Gives the label the lowest free bit; false for a name in use or when
    // seven labels exist. The volume is not touched.
    bool createLabel(const std::string& name, const Color& color);
    // Clears the label's bit in every voxel, then forgets the label.
    bool removeLabel(const std::string& name);
    // Clears the label's bit in every voxel and keeps the label.
    bool clearLabel(const std::string& name);
    // Sets (or clears) the label's bit where the segmented image, of pixel
    // type UInt8 and the volume's dimensions, is exactly 1.
    bool addToLabel(const std::string& name, krv::ImagePtr segmented);
    bool removeFromLabel(const std::string& name, krv::ImagePtr segmented);

    bool isLabel(const std::string& name) const;
    bool getValue(const std::string& name, unsigned char& value) const;
    bool getColor(const std::string& name, Color& color) const;
    int getNumberOfLabels() const;
    // Each appends one entry per label, in the order of the names.
    void getLabels(std::vector<std::string>& names) const;
    void getLabels(std::vector<std::string>& names, std::vector<unsigned char>& values) const;
    void getLabels(std::vector<std::string>& names, std::vector<Color>& colors,
                   std::vector<unsigned char>& values) const;
    void getLabelsAndColors(std::vector<std::string>& names, std::vector<Color>& colors) const;

    using Image3DData::doBinSave;
    CaError doBinLoad(VolumeDecoder* decoder) override;
    CaError doBinSave(std::unique_ptr<VolumeEncoder> encoder,
                      const krv::OpenedFolder* folder = nullptr) const override;

protected:
    using Image3DData::doLoad;
    using Image3DData::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    // A stored table is taken as it is, without the limits of createLabel.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    struct Label
    {
        unsigned char value;
        Color color;
    };
    using LabelTable = std::map<std::string, Label>;

    // The label of that name, or null after logging that there is none.
    const Label* findLabel(const std::string& name) const;
    // The volume, or null after logging that there is none.
    krv::Image* volume() const;
    // Clears value in every voxel of the volume.
    void clearBit(unsigned char value);
    // The checks of addToLabel and removeFromLabel; the label when all pass.
    const Label* checkSegmented(const std::string& name, const krv::ImagePtr& segmented) const;
    // Applies change to the label's bit in every voxel where the segmented
    // image is exactly 1, after the checks.
    bool changeSegment(const std::string& name, const krv::ImagePtr& segmented,
                       void (*change)(unsigned char& voxel, unsigned char value));
    // Reads label i into the table; the error of its last read.
    CaError loadLabel(const DataTreeNode* node, int i);

    LabelTable m_labels;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createLabeledBitVolumeDataFactory();
