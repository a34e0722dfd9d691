#include "QtPatientModelUpdateCheck.h"

#include "Base/ErrorWords.h"
#include "Base/LogLine.h"
#include "IO/DataTreeIO.h"
#include "IO/OpenFolder.h"
#include "IO/PatientListing.h"
#include "IO/SystemCall.h"

#include <cerrno>

#include <sys/stat.h>

namespace {

// To the millisecond, as QDateTime holds it.
QDateTime timeOf(const timespec& time)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000);
}

// The stamp of a look that found status, or failed with errno.
QtPatientModelUpdateCheck::Stamp stampOf(bool found, const struct stat& status)
{
    QtPatientModelUpdateCheck::Stamp stamp;
    if (!found) {
        stamp.missing = errno == ENOENT || errno == ENOTDIR;
        return stamp;
    }
    stamp.size = status.st_size;
    stamp.modified = timeOf(status.st_mtim);
    stamp.changed = timeOf(status.st_ctim);
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    return stamp;
}

} // namespace

QtPatientModelUpdateCheck::QtPatientModelUpdateCheck(QObject* parent)
    : QObject(parent)
{
}

QtPatientModelUpdateCheck::~QtPatientModelUpdateCheck() = default;

QtPatientModelUpdateCheck::Stamp QtPatientModelUpdateCheck::Stamp::of(const QString& path)
{
    struct stat status;
    // Not through a link: a patient file is never read through one.
    const bool found = krv::SystemCall::linkStatus(path, &status) == 0;
    return stampOf(found, status);
}

QtPatientModelUpdateCheck::Stamp QtPatientModelUpdateCheck::Stamp::ofEntry(const krv::PatientListing& listing,
                                                                           const krv::URI& file)
{
    struct stat status;
    const bool found = listing.entryStatus(file, &status);
    return stampOf(found, status);
}

bool QtPatientModelUpdateCheck::Stamp::operator==(const Stamp& other) const
{
    return size == other.size && modified == other.modified && changed == other.changed && device == other.device
           && inode == other.inode && missing == other.missing;
}

void QtPatientModelUpdateCheck::setModel(const List* list, const UnreadableFiles* unreadable)
{
    m_list = list;
    m_unreadable = unreadable;
}

void QtPatientModelUpdateCheck::setHoldFlag(bool hold)
{
    m_hold = hold;
}

void QtPatientModelUpdateCheck::check()
{
    if (!m_list || m_hold)
        return;
    // One opening of the folder for the listing and every look and reading
    // after it: a folder put under its name meanwhile shows none of its
    // files as the repository's.
    CaError error;
    const krv::PatientListing listing = krv::PatientListing::list(&error);
    if (error != CaError::nullError) {
        listingFailed(error);
        return;
    }
    listed();
    // The list is not touched after the announcement, which re-reads it.
    if (differs(listing))
        emit modelChanged();
}

void QtPatientModelUpdateCheck::listingFailed(const CaError& error)
{
    if (!m_reportReadError)
        return;
    reportReadError(error);
    m_reportReadError = false;
}

void QtPatientModelUpdateCheck::listed()
{
    m_reportReadError = true;
}

void QtPatientModelUpdateCheck::reportReadError(const CaError& error)
{
    const QString text = QStringLiteral("Could not read local patient repository.\nReason: ") + krv::errorWords(error);
    // A repository folder that cannot be used was told once, where it was
    // found.
    if (error.getId() != DataTreeIO::folderUnusableError)
        KRV_UERROR << text;
    KRV_ERROR << text;
}

bool QtPatientModelUpdateCheck::differs(const krv::PatientListing& listing)
{
    const std::vector<krv::URI>& listed = listing.files();
    if (listed.size() != m_list->size())
        return true;
    std::map<QString, Head> heads;
    bool changed = false;
    for (std::size_t i = 0; i < listed.size() && !changed; ++i) {
        const Entry& entry = (*m_list)[i];
        changed = entry.first != listed[i] || !shows(entry, heads, listing);
    }
    m_heads.swap(heads);
    return changed;
}

bool QtPatientModelUpdateCheck::shows(const Entry& entry, std::map<QString, Head>& heads,
                                      const krv::PatientListing& listing)
{
    const QString path = entry.first.path(QUrl::FullyDecoded);
    if (m_unreadable) {
        // A file shown as unreadable is not read at every look: it can
        // be read again only once it changed, its modes or owner included.
        const auto unreadable = m_unreadable->find(path);
        if (unreadable != m_unreadable->end())
            return unreadable->second.stamp == Stamp::ofEntry(listing, entry.first);
    }
    const MetaInformation* meta = head(entry.first, heads, listing);
    return meta && *meta == entry.second;
}

const MetaInformation* QtPatientModelUpdateCheck::head(const krv::URI& uri, std::map<QString, Head>& heads,
                                                       const krv::PatientListing& listing)
{
    const QString path = uri.path(QUrl::FullyDecoded);
    // Taken before the reading: a change after it is read at the next check.
    const Stamp stamp = Stamp::ofEntry(listing, uri);
    const auto known = m_heads.find(path);
    Head& fresh = heads[path];
    if (known != m_heads.end() && known->second.stamp == stamp) {
        fresh = known->second;
        return &fresh.meta;
    }
    if (listing.readHead(uri, fresh.meta) != CaError::nullError) {
        heads.erase(path);
        return nullptr;
    }
    fresh.stamp = stamp;
    return &fresh.meta;
}
