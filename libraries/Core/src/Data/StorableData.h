#pragma once

#include "Base/URI.h"
#include "Data/Data.h"
#include "Data/MetaInformation.h"
#include "IO/FileIdentity.h"
#include "IO/ItemDigests.h"
#include "IO/RepositoryPlace.h"
#include "krvCoreExport.h"

class DataTreeIO;

// An item stored as a file of its own: the root of one data tree, with the
// URI of its file and the head record written at the top of that file. The
// repository manager sets the location and calls save or load; neither of
// them changes the location.
class KRV_CORE_EXPORT StorableData : public Data
{
public:
    StorableData();
    StorableData(const StorableData& other);
    StorableData& operator=(const StorableData& other);
    ~StorableData() override;

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static _krv::StringMixer classId();

    krv::URI location() const { return m_location; }
    // Another location forgets what was read from or written to the
    // previous one. The place stays: only a read or a store says where the
    // item lives (setStored), so that an item given its place before it is
    // read again keeps it.
    void setLocation(const krv::URI& location);

    // The file at the location as this program last read or wrote it, and
    // the item's content then; unknown before either. The repository
    // manager keeps them and compares them with the file before it writes
    // (DataIOManager::storePatient).
    krv::FileIdentity& storedFile() { return m_storedFile; }
    const krv::FileIdentity& storedFile() const { return m_storedFile; }
    const krv::ItemDigests& storedContent() const { return m_storedContent; }
    // The repository folder that the file was last read from or written to
    // (no repository's for a folder the user named, and before either): the
    // only folder that its stores, removal and comparisons go to, whatever
    // the setting names by now.
    const krv::RepositoryPlace& place() const { return m_place; }
    void setStored(const krv::FileIdentity& file, const krv::ItemDigests& content,
                   const krv::RepositoryPlace& place = krv::RepositoryPlace());

    // The head record: the class id and, in subclasses, their pairs.
    virtual MetaInformation metaInformation() const;
    // Writes the item and its persistent children as one tree through io,
    // below a root node of their own named after the class.
    virtual CaError save(DataTreeIO* io);
    // Replaces the item's content by the tree that io reads. A file is found
    // only by the class id of the item that loads it. Exceptions of required
    // reads pass through; the repository manager catches them.
    virtual CaError load(DataTreeIO* io);

private:
    krv::URI m_location;
    krv::FileIdentity m_storedFile;
    krv::ItemDigests m_storedContent;
    krv::RepositoryPlace m_place;
};
