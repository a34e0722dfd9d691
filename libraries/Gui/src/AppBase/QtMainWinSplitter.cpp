/*
 * Creates the splitter's handles and relays signals both ways: open/close clicks from the handles
 * outwards, module activation from the splitter to the handles.
 */
#include "AppBase/QtMainWinSplitter.h"

#include "AppBase/QtMainWinSplitterHandle.h"

QtMainWinSplitter::QtMainWinSplitter(DataPointer<QuadViewConfig> config, QWidget* parent)
    : QSplitter(parent), m_config(std::move(config))
{
}

QtMainWinSplitter::~QtMainWinSplitter() = default;

QSplitterHandle* QtMainWinSplitter::createHandle()
{
    auto* handle = new QtMainWinSplitterHandle(m_config, orientation(), this);
    connect(handle, SIGNAL(openCloseClicked()), this, SIGNAL(openCloseClicked()));
    connect(this, SIGNAL(moduleActivated(const QtAppModuleProxy*)), handle,
            SIGNAL(moduleActivated(const QtAppModuleProxy*)));
    return handle;
}

void QtMainWinSplitter::setTouchScreenMode(bool on)
{
    // With fewer than two widgets there is no handle 1; the cast then gives null and the call does
    // nothing.
    if (auto* controlArea = qobject_cast<QtMainWinSplitterHandle*>(handle(1)))
        controlArea->setTouchScreenMode(on);
}
