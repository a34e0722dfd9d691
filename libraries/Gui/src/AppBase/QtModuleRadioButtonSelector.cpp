/*
 * Adds a radio button for each announced module to the row and button group inherited from the
 * base selector.
 */
#include "AppBase/QtModuleRadioButtonSelector.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>

QtModuleRadioButtonSelector::QtModuleRadioButtonSelector()
    : QtModuleButtonSelector(Top, true, true, true, true, true)
{
}

QtModuleRadioButtonSelector::~QtModuleRadioButtonSelector() = default;

void QtModuleRadioButtonSelector::addModule(QString name, int index)
{
    auto* button = new QRadioButton(name, groupBox());
    button->setObjectName(buttonName(name, index));
    groupBoxRow()->addWidget(button, 0);
    // Without an explicit id QButtonGroup assigns a negative one, so the id is not the module's
    // index.
    moduleGroup()->addButton(button);
}
