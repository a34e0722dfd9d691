#pragma once

#include "AppBase/QuadViewConfig.h"
#include "Base/CaSubject.h"
#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QSplitterHandle>

class QFrame;
class QToolButton;
class QtAppModuleProxy;
class QtControlAreaControlButtons;

// A handle of the main window's splitter that widens into the touch-screen
// control area: the layout buttons of the active module over an open/close
// button, whose arrow points to where the splitter's first widget would
// go. Outside touch-screen mode the area is hidden and the handle has the
// splitter's normal width.
class KRV_GUI_EXPORT QtMainWinSplitterHandle : public QSplitterHandle, public CaSubject
{
    Q_OBJECT

public:
    QtMainWinSplitterHandle(DataPointer<QuadViewConfig> config, Qt::Orientation orientation, QSplitter* parent);
    ~QtMainWinSplitterHandle() override;

    QtControlAreaControlButtons* layoutButtons() const { return m_buttons; }

signals:
    void openCloseClicked();
    void moduleActivated(const QtAppModuleProxy* proxy);

public slots:
    void setTouchScreenMode(bool on);

private slots:
    void openCloseClickedSlot();
    void splitterMoved(int position, int index);

private:
    void updateArrow();

    int m_normalHandleWidth;
    int m_controlAreaWidth = 0;
    QFrame* m_frame;
    QToolButton* m_openClose;
    QtControlAreaControlButtons* m_buttons;
    DataPointer<QuadViewConfig> m_config;
};
