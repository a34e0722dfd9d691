#pragma once

#include "DataUtils/QtDataConfigurationWidget.h"
#include "krvGuiExport.h"

class QSpinBox;

// Edits a ModuleConfig: how many quad-view layouts touch-screen mode
// offers. Built for any other item the widget stays empty.
class KRV_GUI_EXPORT QtModuleConfigWidget : public QtDataConfigurationWidget
{
    Q_OBJECT

public:
    QtModuleConfigWidget(Data* data, const QString& extra, QWidget* parent = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtModuleConfigWidget() override;

    // Writes the number of layouts; true.
    bool ok() override;

private:
    QSpinBox* m_layouts = nullptr;
};
