#pragma once

#include "DataLoadingWidgets/QtDataLoadingWidget.h"
#include "krvGuiExport.h"

// Gives a surface item (SurfaceData) its STL file.
class KRV_GUI_EXPORT QtSurfaceDataLoadingWidget : public QtDataLoadingWidget
{
    Q_OBJECT

public:
    QtSurfaceDataLoadingWidget(Data* data, const QString& extra, QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtSurfaceDataLoadingWidget() override;

    // Sets the listed file as the item's URI "StlURI"; false, after
    // logging, for no file or an item that is no surface.
    bool ok() override;

protected:
    QString getFilter() override;
    void createModel() override;
};
