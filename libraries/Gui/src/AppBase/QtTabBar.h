#pragma once

#include "krvGuiExport.h"

#include <QTabBar>

// A tab bar on which the mouse wheel changes nothing: turning it over the
// module tabs must not switch modules.
class KRV_GUI_EXPORT QtTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit QtTabBar(QWidget* parent = nullptr);
    ~QtTabBar() override;

protected:
    void wheelEvent(QWheelEvent* event) override;
};
