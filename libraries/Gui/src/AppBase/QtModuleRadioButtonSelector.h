#pragma once

#include "AppBase/QtModuleButtonSelector.h"
#include "krvGuiExport.h"

// The button selector with a radio button per module, placed after the
// tool buttons; the radio buttons keep their own widths.
class KRV_GUI_EXPORT QtModuleRadioButtonSelector : public QtModuleButtonSelector
{
    Q_OBJECT

public:
    QtModuleRadioButtonSelector();
    ~QtModuleRadioButtonSelector() override;

public slots:
    void addModule(QString name, int index) override;
};
