#pragma once

#include "AppBase/QuadViewConfig.h"
#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QSplitter>

class QtAppModuleProxy;

// The splitter of the main window whose handles carry the touch-screen
// control area: the quad-view layout buttons of the active module and an
// open/close button. Handles exist only between widgets placed in the
// splitter; the main window places none.
class KRV_GUI_EXPORT QtMainWinSplitter : public QSplitter
{
    Q_OBJECT

public:
    QtMainWinSplitter(DataPointer<QuadViewConfig> config, QWidget* parent = nullptr);
    ~QtMainWinSplitter() override;

    DataPointer<QuadViewConfig> quadViewConfig() const { return m_config; }

signals:
    void openCloseClicked();
    // Passed on to every handle, whose layout buttons follow the module.
    void moduleActivated(const QtAppModuleProxy* proxy);

public slots:
    // Shows or hides the control area of the handle at index 1.
    void setTouchScreenMode(bool on);

protected:
    QSplitterHandle* createHandle() override;

private:
    DataPointer<QuadViewConfig> m_config;
};
