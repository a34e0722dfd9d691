/*
 * Keeps the position chosen at construction; the widget starts without a parent until it is
 * placed.
 */
#include "AppBase/QtModuleSelector.h"

QtModuleSelector::QtModuleSelector(Position position)
    : QWidget(nullptr), m_position(position)
{
}

QtModuleSelector::~QtModuleSelector() = default;

QtModuleSelector::Position QtModuleSelector::getPosition()
{
    return m_position;
}
