#include "IO/IO.h"

#include "Base/CaFactory.h"
#include "Base/URI.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "IO/URIRebuild.h"

KRV_DEFINE_ERROR_ID(IO, connectionError);
KRV_DEFINE_ERROR_ID(IO, invalidDataError);
KRV_DEFINE_ERROR_ID(IO, permissionError);
KRV_DEFINE_ERROR_ID(IO, uriNotFoundError);

bool IO::isLocal() const
{
    return false;
}

IO::~IO() = default;

CaFactory<IO, void>& IO::getFactory()
{
    static CaFactory<IO, void> registry;
    return registry;
}

std::unique_ptr<IO> IO::getIO(const krv::URI& uri)
{
    return getFactory().create(uri.accessScheme());
}

krv::URI IO::createUri(const krv::URI& base, const QString& name, const krv::OpenedFolder* folder)
{
    // A store names the new files of its items in the folder it writes in,
    // beside the tree file where no store is given: the folder of the
    // repository that the item lives in, whatever the settings name by now.
    // Without a folder, no store given is the patient repository as a use
    // finds it, opened and compared. Either way the transport, which makes
    // the store's folder when it is missing, is given the folder through
    // its descriptor, where every folder of the path is there, so that a
    // folder moved away after the comparison is never made again under its
    // name; the location names the entry by the folder's path.
    bool inFolder = folder && folder->isOpen();
    if (inFolder && base.isValid()) {
        const std::unique_ptr<IO> transport = getIO(base);
        inFolder = transport && transport->isLocal() && folder->isAt(base.path(QUrl::FullyDecoded));
    }
    if (inFolder)
        return folder->named(createIn(folder->locationThrough(), name));
    if (base.isValid())
        return createIn(base, name);
    // Quietly: an entry without a place is refused where it is stored, and
    // that refusal tells the user why, in one box with what the user did.
    const krv::RepositoryFolder patients =
        krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::Patients, krv::RepositoryFolders::Teller::Caller);
    if (!patients.isUsable())
        return krv::URI();
    return patients.named(createIn(patients.locationThrough(), name));
}

krv::URI IO::createIn(const krv::URI& store, const QString& name)
{
    const krv::URI repository = krv::rebuiltWithSchemes(store, store.accessScheme(), QString(), QString());
    const std::unique_ptr<IO> transport = getIO(repository);
    return transport ? transport->_createUri(repository, name) : krv::URI();
}

krv::URI IO::repositoryUri(const krv::URI& uri)
{
    if (!uri.isValid())
        return krv::URI();
    const std::unique_ptr<IO> transport = getIO(uri);
    return transport ? transport->_repositoryUri(uri) : krv::URI();
}
