#pragma once

#include "krvGuiExport.h"

#include <QPointer>
#include <QWidget>

class AppBaseImpl;
class QtAppMainWindow;

// A panel of buttons that drives the layout slots of the application's main
// window and its touch-screen mode, for trying layouts by hand. It shows
// itself when built.
class KRV_GUI_EXPORT AppBaseImplTest : public QWidget
{
    Q_OBJECT

public:
    explicit AppBaseImplTest(AppBaseImpl* application);
    ~AppBaseImplTest() override;

public slots:
    void settb0();
    void setbt0();
    void setlr0();
    void setrl0();
    void settb1();
    void setbt1();
    void setlr1();
    void setrl1();
    void settm(bool on);

private:
    QtAppMainWindow* mainWindow() const;

    QPointer<AppBaseImpl> m_application;
};
