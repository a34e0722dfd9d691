#pragma once

#include "IO/DataTreeIO.h"

#include <memory>
#include <vector>

class StorableData;

// Reads a stored item's tree through the codec of its location and gives
// every item node in it a new GUID before the items are built, so that the
// items loaded are new ones that nothing takes for the items of the file
// they came from. The items of a tree refer to each other by node paths
// (a segmentation to its scan, an item to its other parents), which stay
// as they are, so every reference still leads to the same item. It only
// reads: writing refuses.
class FreshGuidsTreeIO : public DataTreeIO
{
public:
    // Loads item, which the caller holds, from uri with new GUIDs and sets
    // its location. A malformed file is an error, not an exception.
    static CaError load(const krv::URI& uri, StorableData* item);

    CaError read(DataTreeNode* root) override;
    CaError write(DataTreeNode* root, MetaInformation& meta) override;
    CaError list(const krv::URI& directory, std::vector<krv::URI>& files) const override;
    CaError loadPatientMetaInfo(const krv::URI& file, MetaInformation& meta) override;

protected:
    krv::URI _createPatientUri(const krv::URI& directory, const QString& name, CaError& error) const override;
    krv::URI _createConfigurationUri(const krv::URI& directory, const QString& name,
                                     CaError& error) const override;

private:
    explicit FreshGuidsTreeIO(std::unique_ptr<DataTreeIO> source);

    std::unique_ptr<DataTreeIO> m_source;
};
