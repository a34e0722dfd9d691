#pragma once

#include "DataLoadingWidgets/QtDataLoadingWidget.h"
#include "krvGuiExport.h"

// Gives a 2D image item (Image2DData) its picture file: one PNG, JPEG, TIFF
// or BMP file, shown as a thumbnail under "Preview".
class KRV_GUI_EXPORT QtImage2DDataLoadingWidget : public QtDataLoadingWidget
{
    Q_OBJECT

public:
    QtImage2DDataLoadingWidget(Data* data, const QString& extra, QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtImage2DDataLoadingWidget() override;

    // Sets the listed file as the item's URI under the key of its format
    // ("PngURI", "JpgURI", "TifURI", "BmpURI"); false, after logging, for
    // no file, a file of another format or an item that is no 2D image.
    bool ok() override;

protected:
    QString getFilter() override;
    void createModel() override;
};
