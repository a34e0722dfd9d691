/*
 * Keeps the picked paths in one string list and serves it to Qt views as display text. Edits go
 * through addPath() and removePath(), which put the row signals around each change so that
 * attached views stay in step.
 */
#include "DataLoadingWidgets/QtDataPathModel.h"

#include "Base/LogLine.h"

QtDataPathModel::QtDataPathModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

QtDataPathModel::~QtDataPathModel() = default;

// Views follow the row signals; layoutChanged() is also sent for listeners
// that refresh on it.
bool QtDataPathModel::addPath(const QString& path)
{
    if (m_paths.contains(path)) {
        KRV_INFO << "Path was already selected";
        return false;
    }
    // The new row's number is the old size: with two paths listed, first and last are both 2. Qt
    // needs this call before the append, and endInsertRows() after it.
    beginInsertRows(QModelIndex(), m_paths.size(), m_paths.size());
    m_paths.append(path);
    endInsertRows();
    emit layoutChanged();
    return true;
}

bool QtDataPathModel::removePath(const QString& path)
{
    // addPath() refuses duplicates, so the first match is the only one.
    const int index = m_paths.indexOf(path);
    if (index < 0) {
        KRV_ERROR << "Cannot find " << path << " in internal list";
        return false;
    }
    KRV_LOG("DEBUG") << "Index = " << index;
    KRV_LOG("DEBUG") << "m_paths.size() = " << m_paths.size();
    beginRemoveRows(QModelIndex(), index, index);
    m_paths.removeAt(index);
    endRemoveRows();
    KRV_LOG("DEBUG") << "Size after removing = " << m_paths.size();
    emit layoutChanged();
    return true;
}

bool QtDataPathModel::updateModel()
{
    return true;
}

int QtDataPathModel::rowCount(const QModelIndex& parent) const
{
    // A list has no rows below its rows.
    return parent.isValid() ? 0 : m_paths.size();
}

QVariant QtDataPathModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_paths.size() || role != Qt::DisplayRole)
        return QVariant();
    return m_paths.at(index.row());
}
