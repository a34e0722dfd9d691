/*
 * Widens and narrows a splitter handle around a hidden frame of buttons. Module activation passes
 * through the handle's signal to the layout buttons, and setTouchScreenMode() shows or hides the
 * frame together with the change of handle width. Both a drag of the splitter and a click on the
 * open/close button end in updateArrow(), which derives the arrow from the splitter's sizes.
 */
#include "AppBase/QtMainWinSplitterHandle.h"

#include "AppBase/QtControlAreaControlButtons.h"
#include "Base/Resources.h"

#include <QFrame>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

QtMainWinSplitterHandle::QtMainWinSplitterHandle(DataPointer<QuadViewConfig> config, Qt::Orientation orientation,
                                                 QSplitter* parent)
    : QSplitterHandle(orientation, parent),
      m_normalHandleWidth(parent->handleWidth()),
      m_frame(new QFrame(this)),
      m_openClose(new QToolButton(m_frame)),
      m_buttons(nullptr),
      m_config(std::move(config))
{
    m_openClose->setObjectName(QStringLiteral("openCloseButton"));
    m_openClose->setIcon(Resources::icon(QStringLiteral("LeftArrow"), QString()));
    auto* handleBox = new QVBoxLayout(this);
    // Outside touch-screen mode the handle is no wider than the splitter's.
    handleBox->setContentsMargins(0, 0, 0, 0);
    handleBox->addWidget(m_frame, 1);
    auto* frameBox = new QVBoxLayout(m_frame);
    m_buttons = new QtControlAreaControlButtons(m_config, m_frame);
    frameBox->addWidget(m_buttons);
    frameBox->addStretch(2);
    frameBox->addWidget(m_openClose);
    // The signal is connected before the slot, so directly connected receivers can resize the
    // splitter before updateArrow() reads its sizes.
    connect(m_openClose, SIGNAL(clicked()), this, SIGNAL(openCloseClicked()));
    connect(m_openClose, SIGNAL(clicked()), this, SLOT(openCloseClickedSlot()));
    connect(parent, SIGNAL(splitterMoved(int, int)), this, SLOT(splitterMoved(int, int)));
    m_controlAreaWidth = m_frame->width();
    m_frame->hide();
    parent->setHandleWidth(m_normalHandleWidth);
    connect(this, SIGNAL(moduleActivated(const QtAppModuleProxy*)), m_buttons,
            SLOT(moduleActivated(const QtAppModuleProxy*)));
}

QtMainWinSplitterHandle::~QtMainWinSplitterHandle() = default;

void QtMainWinSplitterHandle::setTouchScreenMode(bool on)
{
    if (on) {
        splitter()->setHandleWidth(m_controlAreaWidth);
        // Done before the frame appears, so that the buttons already match the stored layouts and
        // the viewer's lock state.
        m_buttons->refreshModule();
        m_frame->show();
    } else {
        m_frame->hide();
        splitter()->setHandleWidth(m_normalHandleWidth);
    }
}

void QtMainWinSplitterHandle::openCloseClickedSlot()
{
    updateArrow();
}

void QtMainWinSplitterHandle::splitterMoved(int, int)
{
    updateArrow();
}

void QtMainWinSplitterHandle::updateArrow()
{
    const QList<int> sizes = splitter()->sizes();
    // A collapsed widget has size 0: sizes of 0 and 800 give the right arrow, 300 and 500 the left
    // one. An empty list counts as open.
    const bool closed = !sizes.isEmpty() && sizes.first() <= 0;
    m_openClose->setIcon(Resources::icon(closed ? QStringLiteral("RightArrow") : QStringLiteral("LeftArrow"), QString()));
}
