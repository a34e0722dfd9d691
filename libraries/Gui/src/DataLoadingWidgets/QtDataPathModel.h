#pragma once

#include "krvGuiExport.h"

#include <QAbstractListModel>
#include <QStringList>

// The list of picked paths behind the loading widget's views, one row per
// path in the order added; a path is listed once.
class KRV_GUI_EXPORT QtDataPathModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit QtDataPathModel(QObject* parent = nullptr);
    ~QtDataPathModel() override;

    // False (and logged) for a path listed already.
    virtual bool addPath(const QString& path);
    // False (and logged) for a path not listed.
    virtual bool removePath(const QString& path);
    // Brings derived content (thumbnails) up to date; nothing here.
    virtual bool updateModel();

    const QStringList& paths() const { return m_paths; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    QStringList m_paths;
};
