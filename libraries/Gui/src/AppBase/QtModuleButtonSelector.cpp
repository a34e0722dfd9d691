/*
 * Offers modules and application tools as a row of buttons. A click on a module button goes out as
 * activateModule() with the module's name; the checked, enabled and visible states are set when
 * the moduleActivated() family of slots is called, which finds the button by its object name. The
 * tool buttons bypass this path: a fixed table connects each directly to the application or its
 * main window.
 */
#include "AppBase/QtModuleButtonSelector.h"

#include "AppBase/AppBase.h"
#include "Base/Resources.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QToolButton>

#include <iterator>

namespace {

enum class Receiver { Application, MainWindow };

struct ToolButton
{
    const char* toolTip;
    const char* icon;
    // Looked up when the button is made, since the table is built before the objects exist.
    Receiver receiver;
    // A slot of the application, or the main window's signal or slot.
    const char* member;
};

// The order must match the flags gathered in the constructor, because addToolButtons() uses one
// index for both. A new entry needs its flag at the same position and a larger array.
const ToolButton toolButtons[] = {
    {"Launch the patient database viewer", "PatientViewer", Receiver::Application, SLOT(requestPatientViewer())},
    {"Create Screenshot", "Screenshot", Receiver::Application, SLOT(requestScreenshot())},
    {"Application Configuration", "Configure", Receiver::MainWindow, SIGNAL(configRequest())},
    {"Launch Application Configuration File Editor", "ConfigureFileEditor", Receiver::Application,
     SLOT(requestSystemConfig())},
    {"Quit Application", "Exit", Receiver::MainWindow, SLOT(exitRequest())},
};

// Returns null without an application; the tool button is then still shown but connected to
// nothing.
QObject* receiverOf(Receiver receiver)
{
    AppBase* application = AppBase::instance();
    if (!application)
        return nullptr;
    return receiver == Receiver::Application ? static_cast<QObject*>(application) : application->getMainWindow();
}

} // namespace

QtModuleButtonSelector::QtModuleButtonSelector(Position position, bool patientViewer, bool screenshot, bool config,
                                               bool configFileEditor, bool exit)
    : QtModuleSelector(position),
      m_group(new QButtonGroup(this)),
      m_groupBox(new QGroupBox(this)),
      m_groupBoxRow(new QHBoxLayout(m_groupBox)),
      m_moduleRow(new QHBoxLayout)
{
    m_group->setExclusive(true);
    m_groupBoxRow->setContentsMargins(3, 3, 3, 3);
    m_groupBoxRow->addLayout(m_moduleRow);
    m_groupBoxRow->addStretch(1);
    auto* own = new QHBoxLayout(this);
    own->setContentsMargins(5, 5, 5, 5);
    own->addWidget(m_groupBox);
    const bool wanted[5] = {patientViewer, screenshot, config, configFileEditor, exit};
    // Must follow the stretch added above, which pushes the tools to the far end of the row.
    addToolButtons(wanted);
    connect(m_group, SIGNAL(buttonClicked(QAbstractButton*)), this, SLOT(buttonClicked(QAbstractButton*)));
}

QtModuleButtonSelector::~QtModuleButtonSelector() = default;

void QtModuleButtonSelector::addToolButtons(const bool (&wanted)[5])
{
    auto* toolRow = new QHBoxLayout;
    toolRow->setContentsMargins(0, 0, 0, 0);
    m_groupBoxRow->addLayout(toolRow);
    for (size_t tool = 0; tool < std::size(toolButtons); ++tool) {
        if (!wanted[tool])
            continue;
        const ToolButton& entry = toolButtons[tool];
        auto* button = new QToolButton(m_groupBox);
        button->setToolTip(QString::fromLatin1(entry.toolTip));
        button->setIcon(Resources::icon(QString::fromLatin1(entry.icon), QString()));
        toolRow->addWidget(button, toolRow->count() == 0 ? 0 : 1);
        if (QObject* receiver = receiverOf(entry.receiver))
            connect(button, SIGNAL(clicked()), receiver, entry.member);
    }
}

QString QtModuleButtonSelector::buttonName(const QString& name, int index)
{
    return name + QLatin1Char('_') + QString::number(index);
}

void QtModuleButtonSelector::addModule(QString name, int index)
{
    auto* button = new QToolButton(m_groupBox);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    // buttonClicked() sends this text as the module's name, so it must stay the bare name; a
    // decorated or translated label would be sent in its place.
    button->setText(name);
    button->setObjectName(buttonName(name, index));
    m_moduleRow->addWidget(button, 1);
    m_group->addButton(button);
    modifyButtonSizes();
}

// Takes the largest of all current widths and size hints as the common minimum: if that is 120,
// each button gets at least 120. Counting the current widths means that no button is given a
// minimum below its present width.
void QtModuleButtonSelector::modifyButtonSizes()
{
    QList<QWidget*> buttons;
    for (int item = 0; item < m_moduleRow->count(); ++item) {
        if (QWidget* button = m_moduleRow->itemAt(item)->widget())
            buttons << button;
    }
    int widest = 0;
    for (const QWidget* button : buttons)
        widest = qMax(widest, qMax(button->width(), button->sizeHint().width()));
    for (QWidget* button : buttons)
        button->setMinimumWidth(widest);
}

void QtModuleButtonSelector::showEvent(QShowEvent* event)
{
    QtModuleSelector::showEvent(event);
    // Size hints can change once the style has been applied for showing, so the buttons are
    // measured again.
    modifyButtonSizes();
}

void QtModuleButtonSelector::buttonClicked(QAbstractButton* button)
{
    // In an exclusive group a click on the checked button leaves it checked, so clicking the
    // active module's button sends the request again.
    if (button->isChecked())
        emit activateModule(button->text());
}

QAbstractButton* QtModuleButtonSelector::find(QString name, int index)
{
    // The tool buttons share this group box but have no object name, so they do not match.
    return m_groupBox->findChild<QAbstractButton*>(buttonName(name, index));
}

void QtModuleButtonSelector::moduleActivated(QString name, int index)
{
    if (QAbstractButton* button = find(name, index))
        button->setChecked(true);
}

void QtModuleButtonSelector::moduleDeactivated(QString name, int index)
{
    QAbstractButton* button = find(name, index);
    if (!button)
        return;
    // An exclusive group keeps its checked button checked.
    m_group->setExclusive(false);
    button->setChecked(false);
    // Restored at once, so that the next activation again unchecks the other buttons.
    m_group->setExclusive(true);
}

void QtModuleButtonSelector::moduleDisabled(QString name, int index)
{
    if (QAbstractButton* button = find(name, index))
        button->setEnabled(false);
}

void QtModuleButtonSelector::moduleEnabled(QString name, int index)
{
    if (QAbstractButton* button = find(name, index)) {
        // Also brings back a button that was hidden, whereas moduleDisabled() leaves visibility
        // alone.
        button->show();
        button->setEnabled(true);
    }
}
