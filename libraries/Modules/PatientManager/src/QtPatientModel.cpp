#include "QtPatientModel.h"

#include "Base/ErrorWords.h"
#include "IO/PatientListing.h"
#include "PatientModelConfig.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The keys of the first entry that has any. A patient whose head cannot be
// read has none; taken from it, the table would have no columns and would
// hide every other patient.
std::vector<QString> keysOf(const std::vector<QtPatientModel::Entry>& list)
{
    std::vector<QString> keys;
    const auto named = std::find_if(list.begin(), list.end(),
                                    [](const QtPatientModel::Entry& entry) { return entry.second.size() > 0; });
    if (named != list.end())
        named->second.keys(keys);
    return keys;
}

QString pathOf(const krv::URI& uri)
{
    return uri.path(QUrl::FullyDecoded);
}

// Without any head to take columns from, the table still has the column in
// which a row says that its file cannot be read.
int columnsOf(const std::vector<QString>& keys, const QtPatientModelUpdateCheck::UnreadableFiles& unreadable)
{
    return keys.empty() && !unreadable.empty() ? 1 : static_cast<int>(keys.size());
}

} // namespace

QtPatientModel::QtPatientModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    setConfiguration(DataPointer<PatientModelConfig>(new PatientModelConfig));
    update();
    connect(&m_updateCheck, &QtPatientModelUpdateCheck::modelChanged, this, &QtPatientModel::update);
}

QtPatientModel::~QtPatientModel()
{
    delete m_timer;
    m_updateCheck.setHoldFlag(true);
    setConfiguration(DataPointer<PatientModelConfig>());
}

QtPatientModel::Entry QtPatientModel::pair(const krv::URI& uri, const MetaInformation& meta)
{
    return Entry(uri, meta);
}

int QtPatientModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_sortedList.size());
}

int QtPatientModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnsOf(m_cellKeys, m_unreadable);
}

QString QtPatientModel::keyOf(int column, const std::vector<QString>& keys) const
{
    const int position = m_config ? m_config->column(column) : column;
    return position >= 0 && position < static_cast<int>(keys.size()) ? keys[position] : QString();
}

QVariant QtPatientModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    const Entry& entry = m_sortedList[index.row()];
    if (role == Qt::ToolTipRole) {
        const QString path = pathOf(entry.first);
        const auto unreadable = m_unreadable.find(path);
        return unreadable == m_unreadable.end() ? QVariant() : cannotBeRead(path, unreadable->second.reason);
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    const QString key = keyOf(index.column(), m_cellKeys);
    const QString shown = text(entry, index.column(), key, m_unreadable);
    if (key.isEmpty() && shown.isEmpty())
        return QVariant();
    return shown;
}

QString QtPatientModel::text(const Entry& entry, int column, const QString& key,
                             const UnreadableFiles& unreadable) const
{
    if (column == 0 && unreadable.count(pathOf(entry.first)) > 0)
        return QStringLiteral("Cannot be read: %1").arg(QFileInfo(pathOf(entry.first)).fileName());
    return key.isEmpty() ? QString() : entry.second.value(key);
}

QString QtPatientModel::cannotBeRead(const QString& path, const QString& reason)
{
    // A reason that names the file itself (a folder under its name) says
    // it all.
    if (reason.contains(path))
        return reason;
    const QString sentence = reason.endsWith(QLatin1Char('.')) ? reason : reason + QLatin1Char('.');
    return QStringLiteral("The patient file %1 cannot be read: %2").arg(path, sentence);
}

QVariant QtPatientModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount() ||
        rowCount() < 1 || !m_config)
        return QVariant();
    const QString key = keyOf(section, m_headerKeys);
    if (key.isEmpty())
        return QVariant();
    return m_config->header(key);
}

QModelIndex QtPatientModel::index(const krv::URI& uri) const
{
    const auto found = std::find_if(m_sortedList.begin(), m_sortedList.end(),
                                    [&uri](const Entry& entry) { return entry.first == uri; });
    if (found == m_sortedList.end())
        return QModelIndex();
    return index(static_cast<int>(found - m_sortedList.begin()), 0);
}

krv::URI QtPatientModel::uri(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= rowCount())
        return krv::URI();
    return m_sortedList[index.row()].first;
}

QString QtPatientModel::unreadable(const krv::URI& uri) const
{
    const auto found = m_unreadable.find(pathOf(uri));
    return found == m_unreadable.end() ? QString() : found->second.reason;
}

void QtPatientModel::setUnreadable(const krv::URI& uri, const QString& reason)
{
    if (!index(uri).isValid() || unreadable(uri) == reason)
        return;
    const QString path = pathOf(uri);
    const QtPatientModelUpdateCheck::Stamp stamp = QtPatientModelUpdateCheck::Stamp::of(path);
    // A file that is not there (its folder gone) was not read, and is not
    // damaged: its row shows what it showed until the next look.
    if (!reason.isEmpty() && stamp.missing)
        return;
    UnreadableFiles files = m_unreadable;
    if (reason.isEmpty())
        files.erase(path);
    else
        files[path] = {reason, stamp};
    // Its first cell may change the order.
    List display = sorted(m_repositoryList, files);
    replaceLists(m_repositoryList, std::move(display), std::move(files));
}

void QtPatientModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount())
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    update();
}

void QtPatientModel::setConfiguration(DataPointer<PatientModelConfig> config)
{
    if (m_config)
        m_config->detach(Data::CONTENT_CHANGED, this, &QtPatientModel::configChangedCB);
    m_config = config;
    if (!m_config)
        return;
    m_config->attach(Data::CONTENT_CHANGED, this, &QtPatientModel::configChangedCB);
    configChangedCB(m_config.get(), nullptr, Data::CONTENT_CHANGED, nullptr);
}

void QtPatientModel::configChangedCB(CaSubject*, void*, const char*, void*)
{
    ensureTimer();
    const int interval = m_config ? m_config->patientUpdateInterval() : -1;
    if (interval < 0) {
        m_timer->stop();
        return;
    }
    m_timer->setInterval(std::max(interval, PatientModelConfig::minimumPatientUpdateInterval));
    m_timer->start();
}

void QtPatientModel::ensureTimer()
{
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("refreshTimer"));
    connect(m_timer, &QTimer::timeout, this, &QtPatientModel::checkUpdate);
}

void QtPatientModel::restartTimer()
{
    // A negative interval asks for no refresh at all, also after a reading.
    if (m_timer && m_config && m_config->patientUpdateInterval() >= 0)
        m_timer->start();
}

void QtPatientModel::setActive(bool active)
{
    m_active = active;
    if (active) {
        m_updateCheck.setHoldFlag(false);
        ensureTimer();
        return;
    }
    delete m_timer;
    m_timer = nullptr;
    m_updateCheck.setHoldFlag(true);
}

void QtPatientModel::checkUpdate()
{
    m_updateCheck.setModel(&m_repositoryList, &m_unreadable);
    m_updateCheck.check();
}

void QtPatientModel::update()
{
    // No look while the table is read (a message box of the reading serves
    // the events); afterwards the looks of an active table go on, also
    // after a listing that failed, so that a folder that is back is listed.
    m_updateCheck.setHoldFlag(true);
    if (m_timer)
        m_timer->stop();

    // One opening of the folder for the listing and every reading of a
    // head: a folder put under its name meanwhile shows none of its files
    // in the rows.
    CaError error;
    const krv::PatientListing listing = krv::PatientListing::list(&error);
    if (error == CaError::nullError) {
        m_updateCheck.listed();
        List list;
        list.reserve(listing.files().size());
        UnreadableFiles unreadable;
        for (const krv::URI& uri : listing.files()) {
            const QString path = pathOf(uri);
            // Taken before the reading, as the update check takes it.
            const QtPatientModelUpdateCheck::Stamp stamp = QtPatientModelUpdateCheck::Stamp::ofEntry(listing, uri);
            MetaInformation meta;
            const CaError error = listing.readHead(uri, meta);
            if (error != CaError::nullError) {
                meta = shownHead(uri);
                // Gone since the listing (its folder too, maybe): not read,
                // so not said to be unreadable; the next look lists it or not.
                if (!stamp.missing)
                    unreadable[path] = {krv::errorReason(error, path), stamp};
            } else {
                // A patient that could not be loaded from a file whose head
                // can be read is still told until the file changes.
                const auto known = m_unreadable.find(path);
                if (known != m_unreadable.end() && known->second.stamp == stamp)
                    unreadable.insert(*known);
            }
            list.push_back(pair(uri, meta));
        }
        List display = sorted(list, unreadable);
        replaceLists(std::move(list), std::move(display), std::move(unreadable));
    } else {
        m_updateCheck.listingFailed(error);
    }

    m_updateCheck.setHoldFlag(!m_active);
    restartTimer();
}

MetaInformation QtPatientModel::shownHead(const krv::URI& uri) const
{
    // A file that another program made unreadable (another member's
    // private file, a damaged one) is still the patient the row named;
    // one that was never read leaves its row empty.
    const auto row = std::find_if(m_repositoryList.begin(), m_repositoryList.end(),
                                  [&uri](const Entry& entry) { return entry.first == uri; });
    return row == m_repositoryList.end() ? MetaInformation() : row->second;
}

QtPatientModel::List QtPatientModel::sorted(const List& list, const UnreadableFiles& unreadable) const
{
    List result = list;
    const QString key = keyOf(m_sortColumn, keysOf(list));
    if (key.isEmpty() && m_sortColumn != 0)
        return result;
    // By the texts shown. Texts compare by their UTF-16 code units, as
    // QString's operator< does; the stable sort keeps the repository's
    // order of equal texts in both directions.
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    const int column = m_sortColumn;
    std::stable_sort(result.begin(), result.end(), [&, ascending, column](const Entry& a, const Entry& b) {
        const QString left = text(a, column, key, unreadable);
        const QString right = text(b, column, key, unreadable);
        return ascending ? left < right : right < left;
    });
    return result;
}

void QtPatientModel::replaceLists(List repositoryList, List sortedList, UnreadableFiles unreadable)
{
    std::vector<QString> cellKeys = keysOf(sortedList);
    const int columns = columnsOf(cellKeys, unreadable);
    const auto takeOver = [&] {
        m_repositoryList = std::move(repositoryList);
        m_sortedList = std::move(sortedList);
        m_unreadable = std::move(unreadable);
        m_cellKeys = std::move(cellKeys);
        m_headerKeys = keysOf(m_repositoryList);
    };
    if (columns != columnCount()) {
        // Views take other columns only from a reset.
        beginResetModel();
        takeOver();
        endResetModel();
        return;
    }

    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<krv::URI> patients;
    patients.reserve(before.size());
    for (const QModelIndex& index : before)
        patients.push_back(uri(index));
    takeOver();
    // A selected row follows its patient; a patient that is gone leaves
    // the selection.
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i) {
        const QModelIndex row = index(patients[i]);
        after << (row.isValid() ? index(row.row(), before[i].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}
