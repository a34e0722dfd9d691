#include "QtPatientModel.h"

#include "IO/DataIOManager.h"
#include "PatientModelConfig.h"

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
    return parent.isValid() ? 0 : static_cast<int>(m_cellKeys.size());
}

QString QtPatientModel::keyOf(int column, const std::vector<QString>& keys) const
{
    const int position = m_config ? m_config->column(column) : column;
    return position >= 0 && position < static_cast<int>(keys.size()) ? keys[position] : QString();
}

QVariant QtPatientModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= rowCount() ||
        index.column() >= columnCount())
        return QVariant();
    const QString key = keyOf(index.column(), m_cellKeys);
    if (key.isEmpty())
        return QVariant();
    return m_sortedList[index.row()].second.value(key);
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
    m_updateCheck.setModel(&m_repositoryList);
    m_updateCheck.check();
}

void QtPatientModel::update()
{
    m_updateCheck.setHoldFlag(true);
    if (m_timer)
        m_timer->stop();

    std::vector<krv::URI> uris;
    const CaError error = DataIOManager::patientList(uris);
    if (error == CaError::nullError) {
        m_reportReadError = true;
        List list;
        list.reserve(uris.size());
        for (const krv::URI& uri : uris) {
            MetaInformation meta;
            if (DataIOManager::loadPatientMetaInfo(uri, meta) != CaError::nullError)
                meta = shownHead(uri);
            list.push_back(pair(uri, meta));
        }
        List display = sorted(list);
        replaceLists(std::move(list), std::move(display));
        m_updateCheck.setHoldFlag(false);
    } else if (m_reportReadError) {
        QtPatientModelUpdateCheck::reportReadError(error);
        m_reportReadError = false;
    }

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

QtPatientModel::List QtPatientModel::sorted(const List& list) const
{
    List result = list;
    const QString key = keyOf(m_sortColumn, keysOf(list));
    if (key.isEmpty())
        return result;
    // Texts compare by their UTF-16 code units, as QString's operator<
    // does; the stable sort keeps the repository's order of equal texts in
    // both directions.
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    std::stable_sort(result.begin(), result.end(), [&key, ascending](const Entry& a, const Entry& b) {
        const QString left = a.second.value(key);
        const QString right = b.second.value(key);
        return ascending ? left < right : right < left;
    });
    return result;
}

void QtPatientModel::replaceLists(List repositoryList, List sortedList)
{
    std::vector<QString> cellKeys = keysOf(sortedList);
    const auto takeOver = [&] {
        m_repositoryList = std::move(repositoryList);
        m_sortedList = std::move(sortedList);
        m_cellKeys = std::move(cellKeys);
        m_headerKeys = keysOf(m_repositoryList);
    };
    if (cellKeys.size() != m_cellKeys.size()) {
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
