/*
 * Walks an item's URI ids one by one and gives each file a new place in the destination's store.
 * For each id, relocate() derives the new location, sets it on the item, then reads the old file
 * whole and writes it through the output transport that the constructor obtained. The lists of
 * relocated items and written copies grow across visits, so one visitor has to serve a whole walk.
 * The first error ends a visit at once, and the ids handled before it keep their new locations.
 */
#include "DataUtils/DataRelocationVisitor.h"

#include "Base/LogLine.h"
#include "Data/DataTreeNode.h"
#include "IO/IO.h"
#include "IO/URIRebuild.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <sstream>

namespace {

// Cleaning makes two spellings of one path compare equal: "/store/" and "/store/./" both become
// "/store".
QString decodedPath(const krv::URI& uri)
{
    return QDir::cleanPath(uri.path(QUrl::FullyDecoded));
}

// A name for the copy that cannot lead out of the store: ids are free text
// read from stored files.
QString fileNameFor(const QString& id)
{
    const QString name = DataTreeNode::makeIdValid(id);
    return name.isEmpty() ? QStringLiteral("data") : name;
}

// Compares path text after cleaning. For the store "/s", the file "/s/a" passes; "/s/sub/a" has
// the parent "/s/sub" and "/s/../t/a" becomes "/t/a", so both are refused.
bool liesDirectlyIn(const krv::URI& file, const krv::URI& store)
{
    return QFileInfo(decodedPath(file)).path() == decodedPath(store);
}

// Only what a local transport reads as a plain file is copied: no devices,
// pipes or directories, and nothing fetched from elsewhere.
bool isLocalFile(const IO& transport, const krv::URI& uri)
{
    return transport.isLocal() && QFileInfo(uri.path(QUrl::FullyDecoded)).isFile();
}

} // namespace

// A null output is not reported here but by the first visit(), as setupError.
DataRelocationVisitor::DataRelocationVisitor(const krv::URI& destination, const krv::OpenedFolder* folder)
    : m_destination(destination), m_folder(folder), m_output(IO::getIO(destination))
{
}

DataRelocationVisitor::DataRelocationVisitor(DataRelocationVisitor& other)
    : DataVisitor(other),
      m_destination(other.m_destination),
      m_folder(other.m_folder),
      m_output(std::move(other.m_output)),
      m_relocated(other.m_relocated),
      m_copies(other.m_copies)
{
}

DataRelocationVisitor& DataRelocationVisitor::operator=(DataRelocationVisitor& other)
{
    if (&other != this) {
        m_destination = other.m_destination;
        m_folder = other.m_folder;
        m_output = std::move(other.m_output);
        m_relocated = other.m_relocated;
        m_copies = other.m_copies;
    }
    return *this;
}

DataRelocationVisitor::~DataRelocationVisitor() = default;

CaError DataRelocationVisitor::visit(DataPointer<Data> item)
{
    if (!m_destination.isValid())
        return CaError(setupError, "URI invalid.");
    if (!m_output)
        return CaError(setupError, "Output IO not available.");
    if (item.isNull())
        return CaError(dataError, "No Data passed.");
    // A second pass would take the copy for the original and copy it again, so a repeated item
    // counts as success.
    if (wasRelocated(item.get()))
        return CaError::nullError;

    // The ids are collected before the loop, because relocate() changes the item's URIs while it
    // runs.
    std::vector<QString> ids;
    item->getAvailableUriIds(ids);
    for (const QString& id : ids) {
        const CaError error = relocate(item.get(), id);
        if (error != CaError::nullError)
            return error;
    }
    // Recorded only once all ids have succeeded; an item without URIs is recorded too.
    m_relocated.push_back(item);
    return CaError::nullError;
}

const std::vector<krv::URI>& DataRelocationVisitor::copies() const
{
    return m_copies;
}

// Compares addresses, not contents: two equal but separate items are both relocated.
bool DataRelocationVisitor::wasRelocated(const Data* item) const
{
    return std::any_of(m_relocated.begin(), m_relocated.end(),
                       [item](const DataPointer<Data>& relocated) { return relocated.get() == item; });
}

krv::URI DataRelocationVisitor::newLocation(const krv::URI& old, const QString& id,
                                            const krv::URI& store) const
{
    const krv::URI made = IO::createUri(store, fileNameFor(id), m_folder);
    if (!made.isValid())
        return made;
    // A file read by a codec keeps its codec, and what the query and
    // fragment tell it (a scan's series) stays with it.
    krv::URI location = krv::rebuiltWithSchemes(made, made.accessScheme(), old.filterScheme(),
                                                old.codecScheme());
    // The encoded form is carried over so that escapes keep their meaning: a "%26" inside a value
    // stays "%26" and does not turn into the separator "&".
    if (old.hasQuery())
        location.setQuery(old.query(QUrl::FullyEncoded), QUrl::StrictMode);
    if (old.hasFragment())
        location.setFragment(old.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    return location;
}

CaError DataRelocationVisitor::relocate(Data* item, const QString& id)
{
    // Has to be read before setUri() below replaces it, since the bytes are later loaded from
    // here.
    const krv::URI old = item->getUri(id);
    const krv::URI store = IO::repositoryUri(m_destination);
    const krv::URI location = newLocation(old, id, store);
    KRV_ERROR << "DataRelocationVisitor::visit: old: " << old.toString() << " new: " << location
              << " data: " << id;
    // Checked before the item is touched, so a refused location leaves its URI as it was. An
    // invalid location skips this check and goes on to setUri().
    if (location.isValid() && !liesDirectlyIn(location, store))
        return CaError(visitError, "New location lies outside the destination.");

    CaError error = item->setUri(id, location);
    if (error != CaError::nullError)
        return CaError(visitError, error, "Unable to set URI.");

    // The input transport is chosen anew for each URI, as an item's files may lie in different
    // places; the output stays the same.
    const std::unique_ptr<IO> input = IO::getIO(old);
    if (!input)
        return CaError(visitError, "Input IO not available.");
    if (!isLocalFile(*input, old))
        return CaError(visitError, "Input is no local file.");
    std::istringstream in;
    error = input->loadStream(old, in, m_folder);
    if (error != CaError::nullError)
        return CaError(visitError, error, "Could not read data.");
    std::ostringstream out;
    // str() returns the whole buffer whatever the read position, so the copy is complete even if
    // loadStream() moved it.
    out << in.str();
    error = m_output->storeStream(location, out, m_folder);
    if (error != CaError::nullError)
        return CaError(visitError, error, "Could not write data.");
    m_copies.push_back(location);
    return CaError::nullError;
}
