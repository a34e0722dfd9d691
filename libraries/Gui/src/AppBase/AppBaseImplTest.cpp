/*
 * Builds a small panel whose slider and buttons act on the main window of the given application.
 * The slider is connected straight to the window found while the panel is built, so that window
 * has to exist by then. The buttons go through the panel's own slots, which ask mainWindow() at
 * each click and do nothing when the application or its window is gone.
 */
#include "AppBase/AppBaseImplTest.h"

#include "AppBase/AppBaseImpl.h"
#include "AppBase/QtAppMainWindow.h"

#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

struct PanelButton
{
    const char* text;
    const char* slot;
};

// The constructor connects each entry by its SLOT() text, so a name that matches no slot declared
// in the header fails only at run time.
const PanelButton panelButtons[] = {
    {"Main TopBottom", SLOT(settb0())},      {"Main BottomTop", SLOT(setbt0())},
    {"Main LeftRight", SLOT(setlr0())},      {"Main RightLeft", SLOT(setrl0())},
    {"Secondary TopBottom", SLOT(settb1())}, {"Secondary BottomTop", SLOT(setbt1())},
    {"Secondary LeftRight", SLOT(setlr1())}, {"Secondary RightLeft", SLOT(setrl1())},
};

} // namespace

AppBaseImplTest::AppBaseImplTest(AppBaseImpl* application)
    : QWidget(nullptr), m_application(application)
{
    auto* layout = new QVBoxLayout(this);
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, 100);
    // Made once: without a window now, the slider has no effect, even if a window is set later.
    if (QtAppMainWindow* window = mainWindow())
        connect(slider, SIGNAL(valueChanged(int)), window, SLOT(setControlAreaSize(int)));
    layout->addWidget(slider);
    for (const PanelButton& entry : panelButtons) {
        auto* button = new QPushButton(QString::fromLatin1(entry.text), this);
        connect(button, SIGNAL(clicked()), this, entry.slot);
        layout->addWidget(button);
    }
    auto* touch = new QPushButton(QStringLiteral("TouchScreenMode"), this);
    // Checkable, so that presses alternate between toggled(true) and toggled(false), which settm()
    // passes on.
    touch->setCheckable(true);
    connect(touch, SIGNAL(toggled(bool)), this, SLOT(settm(bool)));
    layout->addWidget(touch);
    show();
}

AppBaseImplTest::~AppBaseImplTest() = default;

QtAppMainWindow* AppBaseImplTest::mainWindow() const
{
    return m_application ? m_application->appMainWindow() : nullptr;
}

// Defines one slot body per use: setlr1, for example, calls
// setSecondaryLayoutDirection(MainWindowConfig::LeftToRight). The header still has to declare each
// slot.
#define KRV_LAYOUT_SLOT(name, call, direction)                                                               \
    void AppBaseImplTest::name()                                                                             \
    {                                                                                                        \
        if (QtAppMainWindow* window = mainWindow())                                                          \
            window->call(MainWindowConfig::direction);                                                       \
    }

KRV_LAYOUT_SLOT(settb0, setMainLayoutDirection, TopToBottom)
KRV_LAYOUT_SLOT(setbt0, setMainLayoutDirection, BottomToTop)
KRV_LAYOUT_SLOT(setlr0, setMainLayoutDirection, LeftToRight)
KRV_LAYOUT_SLOT(setrl0, setMainLayoutDirection, RightToLeft)
KRV_LAYOUT_SLOT(settb1, setSecondaryLayoutDirection, TopToBottom)
KRV_LAYOUT_SLOT(setbt1, setSecondaryLayoutDirection, BottomToTop)
KRV_LAYOUT_SLOT(setlr1, setSecondaryLayoutDirection, LeftToRight)
KRV_LAYOUT_SLOT(setrl1, setSecondaryLayoutDirection, RightToLeft)

#undef KRV_LAYOUT_SLOT

void AppBaseImplTest::settm(bool on)
{
    if (m_application)
        m_application->setTouchScreenModeEnabled(on);
}
