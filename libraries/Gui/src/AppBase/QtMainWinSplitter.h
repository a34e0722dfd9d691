#pragma once

#include "AppBase/QuadViewConfig.h"
#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QSplitter>

class QtAppModuleProxy;

// The splitter of the main window whose handle carries the touch-screen
// control area. The main window places no widgets in it, so it has no
// handle: switching touch-screen mode reaches nothing yet.
class KRV_GUI_EXPORT QtMainWinSplitter : public QSplitter
{
    Q_OBJECT

public:
    QtMainWinSplitter(DataPointer<QuadViewConfig> config, QWidget* parent = nullptr);
    ~QtMainWinSplitter() override;

    DataPointer<QuadViewConfig> quadViewConfig() const { return m_config; }

signals:
    void openCloseClicked();
    void moduleActivated(const QtAppModuleProxy* proxy);

public slots:
    void setTouchScreenMode(bool on);

private:
    DataPointer<QuadViewConfig> m_config;
};
