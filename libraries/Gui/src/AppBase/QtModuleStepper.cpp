/*
 * Shows the active module's name and forwards clicks on its two buttons as previousModule() and
 * nextModule(). It does not work out the target itself; the announcements that come back set the
 * label and decide which buttons are enabled.
 */
#include "AppBase/QtModuleStepper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QtModuleStepper::QtModuleStepper()
    : QtModuleSelector(Top),
      m_prev(new QPushButton(QStringLiteral("Prev"), this)),
      m_next(new QPushButton(QStringLiteral("Next"), this)),
      m_label(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    auto* row = new QHBoxLayout;
    row->addWidget(m_prev);
    row->addWidget(m_next);
    layout->addLayout(row);
    connect(m_prev, SIGNAL(clicked()), this, SIGNAL(previousModule()));
    connect(m_next, SIGNAL(clicked()), this, SIGNAL(nextModule()));
    // Nothing to step to until the first module is announced.
    moduleDeactivated(QString(), -1);
    // Must follow moduleDeactivated(), which enables Next.
    m_next->setEnabled(false);
}

QtModuleStepper::~QtModuleStepper() = default;

void QtModuleStepper::addModule(QString, int index)
{
    m_highestIndex = qMax(m_highestIndex, index);
    // A new module may lie after the active one. For the first module, moduleActivated() follows
    // with index 0, equal to the highest, and disables Next again.
    m_next->setEnabled(true);
}

void QtModuleStepper::moduleActivated(QString name, int index)
{
    m_label->setText(name);
    m_prev->setEnabled(index != 0);
    m_next->setEnabled(index != m_highestIndex);
}

void QtModuleStepper::moduleDeactivated(QString, int)
{
    m_label->setText(tr("No module selected"));
    m_prev->setEnabled(false);
    m_next->setEnabled(true);
}

void QtModuleStepper::moduleDisabled(QString, int)
{
}

void QtModuleStepper::moduleEnabled(QString, int)
{
}
