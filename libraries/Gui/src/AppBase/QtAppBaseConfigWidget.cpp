/*
 * Copies the options of an application item into input widgets and writes them back in ok(). The
 * colours take a detour: the constructor reads them into m_colors, the buttons show and change
 * them there, and ok() hands them to the quad-view item. The constructor and ok() make the same
 * test of the item's class, so that the widgets are used only where they were built.
 */
#include "AppBase/QtAppBaseConfigWidget.h"

#include "AppBase/AppBaseConfig.h"
#include "AppBase/MainWindowConfig.h"
#include "AppBase/QuadViewConfig.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Gives null for a null item as well as for one of another class, so callers need a single test.
AppBaseConfig* applicationConfig(Data* data)
{
    return data && data->isA(AppBaseConfig::classId()) ? dynamic_cast<AppBaseConfig*>(data) : nullptr;
}

// The quad-view item is made when there is none, so asking for it can add a child to the main
// window's item. The result is null when there is no main window item.
DataPointer<QuadViewConfig> quadViewOf(AppBaseConfig& config)
{
    const DataPointer<MainWindowConfig> mainWindow = config.mainWindowConfig();
    return mainWindow ? mainWindow->quadViewConfig() : DataPointer<QuadViewConfig>();
}

} // namespace

QtAppBaseConfigWidget::QtAppBaseConfigWidget(Data* data, const QString& extra, QWidget* parent,
                                             Qt::WindowFlags flags)
    : QtDataConfigurationWidget(data, extra, parent, flags)
{
    auto* layout = new QVBoxLayout(this);
    AppBaseConfig* config = applicationConfig(data);
    // The widget pointers stay null here; ok() returns early for such an item before it would use
    // them.
    if (!config)
        return;

    auto* showModeBox = new QGroupBox(tr("Show Mode:"), this);
    auto* showModeLayout = new QVBoxLayout(showModeBox);
    m_showMode = new QComboBox(showModeBox);
    // Each entry carries its position, 0 to 3, as its data, and ok() casts that number back to a
    // ShowMode. The order of the names therefore has to follow the numbers of that enumeration.
    const QStringList modes = {"Minimized", "Normal", "Maximized", "Full Screen"};
    for (int mode = 0; mode < modes.size(); ++mode)
        m_showMode->addItem(modes[mode], mode);
    m_showMode->setCurrentIndex(m_showMode->findData(static_cast<int>(config->showMode())));
    showModeLayout->addWidget(m_showMode);
    layout->addWidget(showModeBox);

    if (const DataPointer<QuadViewConfig> quadView = quadViewOf(*config)) {
        // The colours must be read before addColorButtons(), which paints the icons from them.
        for (int cell = 0; cell < 4; ++cell)
            m_colors[static_cast<size_t>(cell)] = quadView->resourceColor(cell);
        auto* colorBox = new QGroupBox(tr("Viewer Manipulation Button Colors:"), this);
        addColorButtons(colorBox);
        layout->addWidget(colorBox);
    }

    auto* optionsBox = new QGroupBox(tr("Various Options:"), this);
    auto* optionsLayout = new QVBoxLayout(optionsBox);
    m_touchScreenMode = new QCheckBox(tr("Enable Touch Screen Mode"), optionsBox);
    m_touchScreenMode->setChecked(config->isTouchScreenModeEnabled());
    optionsLayout->addWidget(m_touchScreenMode);
    layout->addWidget(optionsBox);
}

QtAppBaseConfigWidget::~QtAppBaseConfigWidget() = default;

void QtAppBaseConfigWidget::addColorButtons(QWidget* box)
{
    auto* grid = new QGridLayout(box);
    m_colorButtons = new QButtonGroup(this);
    for (int cell = 0; cell < 4; ++cell) {
        auto* button = new QPushButton(box);
        button->setIcon(colorIcon(m_colors[static_cast<size_t>(cell)]));
        // Two cells to a row: cell 2 lands in row 1, column 0. The cell number is also the
        // button's id in the group, by which colorButtonClicked() finds the colour.
        grid->addWidget(button, cell / 2, cell % 2);
        m_colorButtons->addButton(button, cell);
    }
    connect(m_colorButtons, SIGNAL(buttonClicked(QAbstractButton*)), this,
            SLOT(colorButtonClicked(QAbstractButton*)));
}

QIcon QtAppBaseConfigWidget::colorIcon(const QColor& color)
{
    QPixmap picture(128, 128);
    picture.fill(color);
    return QIcon(picture);
}

void QtAppBaseConfigWidget::colorButtonClicked(QAbstractButton* button)
{
    const int cell = m_colorButtons->id(button);
    // The group answers -1 for a button it doesn't hold, which must not become an array index.
    if (cell < 0 || cell > 3)
        return;
    const QColor picked = QColorDialog::getColor(m_colors[static_cast<size_t>(cell)], nullptr, QString());
    // A cancelled colour dialog returns an invalid colour; the cell then keeps the one it has.
    if (!picked.isValid())
        return;
    m_colors[static_cast<size_t>(cell)] = picked;
    button->setIcon(colorIcon(picked));
}

bool QtAppBaseConfigWidget::ok()
{
    AppBaseConfig* config = applicationConfig(data());
    if (!config)
        return true;
    // A partially checked box matches neither branch and leaves the flag as it is.
    if (m_touchScreenMode->checkState() == Qt::Checked)
        config->setTouchScreenModeEnabled(true);
    else if (m_touchScreenMode->checkState() == Qt::Unchecked)
        config->setTouchScreenModeEnabled(false);
    config->setShowMode(static_cast<AppBaseConfig::ShowMode>(m_showMode->currentData().toInt()));
    if (const DataPointer<QuadViewConfig> quadView = quadViewOf(*config)) {
        for (int cell = 0; cell < 4; ++cell)
            quadView->setResourceColor(cell, m_colors[static_cast<size_t>(cell)]);
    }
    return true;
}
