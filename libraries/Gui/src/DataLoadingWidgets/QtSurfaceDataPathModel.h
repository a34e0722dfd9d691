#pragma once

#include "DataLoadingWidgets/QtIconPathModel.h"
#include "krvGuiExport.h"

// The list of surface files (STL), whose thumbnails the toolkit tries to read as pictures.
class KRV_GUI_EXPORT QtSurfaceDataPathModel : public QtIconPathModel
{
    Q_OBJECT

public:
    explicit QtSurfaceDataPathModel(QObject* parent = nullptr);
    ~QtSurfaceDataPathModel() override;
};
