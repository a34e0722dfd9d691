#pragma once

#include "DataLoadingWidgets/QtDataPathModel.h"
#include "krvGuiExport.h"

#include <QIcon>

#include <map>
#include <string>

// A path model that also shows a thumbnail of each path under the loading
// widget's "Preview" tab. Thumbnails are made when the tab is shown
// (updateModel) and only once per path for the model's life, also for a path
// that was removed and added again.
class KRV_GUI_EXPORT QtIconPathModel : public QtDataPathModel
{
    Q_OBJECT

public:
    explicit QtIconPathModel(QObject* parent = nullptr);
    ~QtIconPathModel() override;

    // Makes the thumbnails that are missing.
    bool updateModel() override;
    // The path as display text, its thumbnail (when made) as decoration.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    // The thumbnail of a picture file read by the toolkit; an empty icon,
    // after logging, when the file cannot be read as one.
    virtual QIcon createIcon(const QString& path);

private:
    std::map<std::string, QIcon> m_icons;
};
