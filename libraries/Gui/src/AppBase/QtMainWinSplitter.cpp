#include "AppBase/QtMainWinSplitter.h"

QtMainWinSplitter::QtMainWinSplitter(DataPointer<QuadViewConfig> config, QWidget* parent)
    : QSplitter(parent), m_config(std::move(config))
{
}

QtMainWinSplitter::~QtMainWinSplitter() = default;

void QtMainWinSplitter::setTouchScreenMode(bool)
{
    // The control area lives in handle 1, which only exists between two
    // widgets of the splitter.
}
