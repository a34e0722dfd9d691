#pragma once

#include "DataLoadingWidgets/QtIconPathModel.h"
#include "krvGuiExport.h"

// The list of the volume files (DICOM or NIfTI) of a 3D image item; the
// thumbnail of a file is its first slice.
class KRV_GUI_EXPORT QtImage3DDataModel : public QtIconPathModel
{
    Q_OBJECT

public:
    explicit QtImage3DDataModel(QObject* parent = nullptr);
    ~QtImage3DDataModel() override;

protected:
    // Decodes the volume and shows its first slice as 8-bit grey; an empty
    // icon, after logging, when it cannot.
    QIcon createIcon(const QString& path) override;
};
