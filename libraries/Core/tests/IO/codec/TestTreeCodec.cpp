/*
 * Names files for trees and refuses to do more with them: reading, writing, listing and loading
 * meta information return the same I/O error. Both URI makers go through one helper, which creates
 * the directory before it builds the name. The factory enters itself under "xml" in its
 * constructor, so making it is what registers the codec.
 */
#include "TestTreeCodec.h"

#include "Base/CaFactory.h"

#include <QDir>

namespace {

krv::URI fileIn(const krv::URI& directory, const QString& name, CaError& error)
{
    error = CaError::nullError;
    const QString path = directory.path();
    // mkpath also succeeds where the directory already exists, so a repeated call is no error.
    if (!QDir().mkpath(path)) {
        error = CaError(DataTreeIO::ioError, "cannot create " + path.toStdString());
        return krv::URI();
    }
    // Directory /data and name p1 give /data/p1.xml; no file is created.
    return krv::URI("file", "", "xml", "", path + "/" + name + ".xml", "", "");
}

CaError notSupported()
{
    return CaError(DataTreeIO::ioError, "not supported by the test codec");
}

class TestTreeCodecFactory : public CaFactory<DataTreeIO>::Factory
{
public:
    TestTreeCodecFactory() { DataTreeIO::getFactory().registerFactory("xml", this); }
    DataTreeIO* createInstance() override { return new TestTreeCodec; }
};

} // namespace

CaError TestTreeCodec::read(DataTreeNode*)
{
    return notSupported();
}

CaError TestTreeCodec::write(DataTreeNode*, MetaInformation&)
{
    return notSupported();
}

CaError TestTreeCodec::list(const krv::URI&, std::vector<krv::URI>&) const
{
    return notSupported();
}

CaError TestTreeCodec::loadPatientMetaInfo(const krv::URI&, MetaInformation&)
{
    return notSupported();
}

krv::URI TestTreeCodec::_createPatientUri(const krv::URI& directory, const QString& name,
                                          CaError& error) const
{
    return fileIn(directory, name, error);
}

krv::URI TestTreeCodec::_createConfigurationUri(const krv::URI& directory, const QString& name,
                                                CaError& error) const
{
    return fileIn(directory, name, error);
}

KRV_FACTORY_REGISTRATION(TestTreeCodecFactory)
