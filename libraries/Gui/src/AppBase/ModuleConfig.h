#pragma once

#include "Data/Data.h"
#include "krvGuiExport.h"

#include <QSize>

#include <array>
#include <vector>

// A module's general options: the quad-view layouts offered in touch-screen
// mode. A layout (dimension set) gives, for each of the four cells in the
// quad view's cell order, a width share and a height share in per mille of
// the view; four sizes of 500 x 500 are the even layout.
class KRV_GUI_EXPORT ModuleConfig : public Data
{
public:
    using DimensionSet = std::array<QSize, 4>;

    // As many layouts as the options widget offers: more are neither
    // stored nor loaded, so that a damaged count cannot make the program
    // allocate without bound.
    static constexpr int maxDimensionSets = 10;
    static constexpr int defaultDimensionSets = 5;

    ModuleConfig();
    ModuleConfig(const ModuleConfig& other);
    ModuleConfig& operator=(const ModuleConfig& other);
    ~ModuleConfig() override;

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static _krv::StringMixer classId();

    int noDimensionSets() const;
    // Sets dropped from the end, new ones even; a count above
    // maxDimensionSets gives maxDimensionSets, a negative one changes
    // nothing. Announced in every case.
    void setNoDimensionSets(int count);
    // The four sizes of the set; untouched for an index outside the sets.
    void resourceDimensions(int index, QSize& s0, QSize& s1, QSize& s2, QSize& s3) const;
    // Only an index of an existing set is taken, and only then announced.
    void setResourceDimensions(int index, const QSize& s0, const QSize& s1, const QSize& s2, const QSize& s3);

protected:
    using Data::doLoad;
    using Data::doSave;
    // "NoSizes", then "SizeW_i_j" and "SizeH_i_j" for every set i and
    // size j.
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    // A missing attribute keeps what the item has.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    void resize(int count);

    std::vector<DimensionSet> m_dimensionSets;
};

// Registers the factory of the item class once; returns 1.
KRV_GUI_EXPORT int createModuleConfigFactory();
