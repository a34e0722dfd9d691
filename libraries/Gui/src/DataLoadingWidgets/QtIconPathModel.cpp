/*
 * Adds an icon cache, keyed by path, to the path list. updateModel() fills the gaps through the
 * virtual createIcon(), while data() only looks icons up, so painting a view reads no files.
 */
#include "DataLoadingWidgets/QtIconPathModel.h"

#include "Base/LogLine.h"

#include <QPixmap>

QtIconPathModel::QtIconPathModel(QObject* parent)
    : QtDataPathModel(parent)
{
}

QtIconPathModel::~QtIconPathModel() = default;

bool QtIconPathModel::updateModel()
{
    QtDataPathModel::updateModel();
    emit layoutAboutToBeChanged();
    for (const QString& path : m_paths) {
        const std::string key = path.toStdString();
        // A failed load is stored too, as an empty icon, so an unreadable file is not tried again
        // at the next update.
        if (m_icons.count(key) == 0)
            m_icons.emplace(key, createIcon(path));
    }
    emit layoutChanged();
    return true;
}

QVariant QtIconPathModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_paths.size())
        return QVariant();
    const QString& path = m_paths.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return path;
    case Qt::DecorationRole: {
        const auto icon = m_icons.find(path.toStdString());
        // A path added since the last updateModel() has no entry yet and shows as text only.
        return icon == m_icons.end() ? QVariant() : QVariant(icon->second);
    }
    default:
        return QVariant();
    }
}

QIcon QtIconPathModel::createIcon(const QString& path)
{
    QPixmap picture;
    if (!picture.load(path)) {
        KRV_ERROR << "Cannot open/read " << path;
        return QIcon();
    }
    return QIcon(picture);
}
