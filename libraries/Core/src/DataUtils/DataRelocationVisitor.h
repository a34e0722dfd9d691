#pragma once

#include "Base/URI.h"
#include "DataUtils/DataVisitor.h"
#include "krvCoreExport.h"

#include <memory>
#include <vector>

class IO;

namespace krv {
class OpenedFolder;
}

// Copies the binary files of the items it visits into the store that holds
// a destination (for a patient copy: the directory of the new patient file)
// and points the items' URIs at the copies. Only local files are copied.
// Each copy gets a fresh name made from the URI's id, reduced to a plain
// file name, and must lie directly in the destination's store; it keeps the
// filter and codec schemes, query and fragment of the URI it replaces. An
// item is relocated once, however often the walk reaches it. Given the
// folder the copies are written in (the destination's, as opened), they are
// named, read and written through it (IO).
class KRV_CORE_EXPORT DataRelocationVisitor : public DataVisitor
{
public:
    // folder, where given, must outlive the visitor.
    explicit DataRelocationVisitor(const krv::URI& destination, const krv::OpenedFolder* folder = nullptr);
    // Copying moves the output transport: the source can no longer visit.
    DataRelocationVisitor(DataRelocationVisitor& other);
    DataRelocationVisitor& operator=(DataRelocationVisitor& other);
    ~DataRelocationVisitor() override;

    CaError visit(DataPointer<Data> item) override;
    // The files written so far: what a caller that abandons the copy has to
    // remove again.
    const std::vector<krv::URI>& copies() const;

private:
    bool wasRelocated(const Data* item) const;
    CaError relocate(Data* item, const QString& id);
    // The new location of the file of old, named after id.
    krv::URI newLocation(const krv::URI& old, const QString& id, const krv::URI& store) const;

    krv::URI m_destination;
    const krv::OpenedFolder* m_folder = nullptr;
    std::unique_ptr<IO> m_output;
    std::vector<DataPointer<Data>> m_relocated;
    std::vector<krv::URI> m_copies;
};
