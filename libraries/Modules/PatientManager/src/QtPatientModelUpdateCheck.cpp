#include "QtPatientModelUpdateCheck.h"

#include "Base/ErrorWords.h"
#include "Base/LogLine.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"

#include <QFileInfo>

QtPatientModelUpdateCheck::QtPatientModelUpdateCheck(QObject* parent)
    : QObject(parent)
{
}

QtPatientModelUpdateCheck::~QtPatientModelUpdateCheck() = default;

QtPatientModelUpdateCheck::Stamp QtPatientModelUpdateCheck::Stamp::of(const QString& path)
{
    const QFileInfo file(path);
    Stamp stamp;
    if (!file.exists())
        return stamp;
    stamp.size = file.size();
    stamp.modified = file.lastModified();
    stamp.changed = file.metadataChangeTime();
    return stamp;
}

bool QtPatientModelUpdateCheck::Stamp::operator==(const Stamp& other) const
{
    return size == other.size && modified == other.modified && changed == other.changed;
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
    std::vector<krv::URI> listed;
    const CaError error = DataIOManager::patientList(listed);
    if (error != CaError::nullError) {
        if (m_reportReadError) {
            reportReadError(error);
            m_reportReadError = false;
        }
        return;
    }
    m_reportReadError = true;
    // The list is not touched after the announcement, which re-reads it.
    if (differs(listed))
        emit modelChanged();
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

bool QtPatientModelUpdateCheck::differs(const std::vector<krv::URI>& listed)
{
    if (listed.size() != m_list->size())
        return true;
    std::map<QString, Head> heads;
    bool changed = false;
    for (std::size_t i = 0; i < listed.size() && !changed; ++i) {
        const Entry& entry = (*m_list)[i];
        changed = entry.first != listed[i] || !shows(entry, heads);
    }
    m_heads.swap(heads);
    return changed;
}

bool QtPatientModelUpdateCheck::shows(const Entry& entry, std::map<QString, Head>& heads)
{
    const QString path = entry.first.path(QUrl::FullyDecoded);
    if (m_unreadable) {
        // A file shown as unreadable is not read at every look: it can
        // be read again only once it changed, its modes or owner included.
        const auto unreadable = m_unreadable->find(path);
        if (unreadable != m_unreadable->end())
            return unreadable->second.stamp == Stamp::of(path);
    }
    const MetaInformation* meta = head(entry.first, heads);
    return meta && *meta == entry.second;
}

const MetaInformation* QtPatientModelUpdateCheck::head(const krv::URI& uri, std::map<QString, Head>& heads)
{
    const QString path = uri.path(QUrl::FullyDecoded);
    // Taken before the reading: a change after it is read at the next check.
    const Stamp stamp = Stamp::of(path);
    const auto known = m_heads.find(path);
    Head& fresh = heads[path];
    if (known != m_heads.end() && known->second.stamp == stamp) {
        fresh = known->second;
        return &fresh.meta;
    }
    if (DataIOManager::loadPatientMetaInfo(uri, fresh.meta) != CaError::nullError) {
        heads.erase(path);
        return nullptr;
    }
    fresh.stamp = stamp;
    return &fresh.meta;
}
