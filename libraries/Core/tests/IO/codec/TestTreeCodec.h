#pragma once

#include "IO/DataTreeIO.h"

#include "krvBase/krvBaseExport.h"

// A tree codec that a library of its own registers under "xml" when it is
// loaded, as the plug-in library does with the real one. It only names
// files; reading and writing trees is not its business.
class KRV_VISIBLE TestTreeCodec : public DataTreeIO
{
public:
    TestTreeCodec() = default;
    TestTreeCodec(const TestTreeCodec& other) = default;

    CaError read(DataTreeNode* root) override;
    CaError write(DataTreeNode* root, MetaInformation& meta) override;
    CaError list(const krv::URI& directory, std::vector<krv::URI>& files) const override;
    CaError loadPatientMetaInfo(const krv::URI& file, MetaInformation& meta) override;

protected:
    krv::URI _createPatientUri(const krv::URI& directory, const QString& name,
                               CaError& error) const override;
    krv::URI _createConfigurationUri(const krv::URI& directory, const QString& name,
                                     CaError& error) const override;
};

// Registers the codec (once) and returns 1.
KRV_VISIBLE int createTestTreeCodecFactory();
