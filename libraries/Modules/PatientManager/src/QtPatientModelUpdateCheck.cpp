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

void QtPatientModelUpdateCheck::setModel(const List* list)
{
    m_list = list;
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
        changed = entry.first != listed[i] || !(entry.second == head(listed[i], entry.second, heads));
    }
    m_heads.swap(heads);
    return changed;
}

const MetaInformation& QtPatientModelUpdateCheck::head(const krv::URI& uri, const MetaInformation& shown,
                                                        std::map<QString, Head>& heads)
{
    const QString path = uri.path(QUrl::FullyDecoded);
    // Taken before the reading: a change after it is read at the next check.
    const QFileInfo file(path);
    const qint64 size = file.size();
    const QDateTime modified = file.lastModified();
    const auto known = m_heads.find(path);
    Head& fresh = heads[path];
    if (known != m_heads.end() && known->second.size == size && known->second.modified == modified) {
        fresh = known->second;
        return fresh.meta;
    }
    // A head that cannot be read is compared as the one the table shows,
    // which keeps it; it is read again at the next check, since a file
    // whose modes alone changed back keeps its size and time.
    if (DataIOManager::loadPatientMetaInfo(uri, fresh.meta) != CaError::nullError) {
        fresh.meta = shown;
        return fresh.meta;
    }
    fresh.size = size;
    fresh.modified = modified;
    return fresh.meta;
}
