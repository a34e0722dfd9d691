#pragma once

#include "DataLoadingWidgets/QtIconPathModel.h"
#include "krvGuiExport.h"

// The list of picture files of 2D image items.
class KRV_GUI_EXPORT QtImage2DDataModel : public QtIconPathModel
{
    Q_OBJECT

public:
    explicit QtImage2DDataModel(QObject* parent = nullptr);
    ~QtImage2DDataModel() override;
};
