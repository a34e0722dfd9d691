/*
 * Edits a PMConfig through a form whose parts depend on the item: the interval box needs its
 * PatientModelConfig, the colour box its DataModelConfig. The constructor reads the stored values
 * once, and from then on the spin box and the four colour members hold the edits. The colour slots
 * all go through chooseColor(), which changes a member and its button's icon but not the item.
 * ok() fetches the configurations again and writes back; a spin box or button pointer that is
 * still null tells it that this part was not built.
 */
#include "QtPMConfigWidget.h"

#include "DataUtils/DataModelConfig.h"
#include "PMConfig.h"
#include "PatientModelConfig.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Side of the source pixmap in pixels. The button draws it at its own icon size, which is not set
// here.
constexpr int iconSide = 128;

} // namespace

QtPMConfigWidget::QtPMConfigWidget(Data* item, const QString& caption, QWidget* parent, Qt::WindowFlags flags)
    : QtDataConfigurationWidget(item, caption, parent, flags)
{
    // Set before the check below, so an item of another class still gives a valid, empty widget.
    auto* layout = new QVBoxLayout(this);
    const DataPointer<PMConfig> config(item);
    if (!config)
        return;
    if (const DataPointer<PatientModelConfig> patientModel = config->patientModelConfig())
        layout->addWidget(createIntervalBox(patientModel->patientUpdateInterval()));
    if (const DataPointer<DataModelConfig> dataModel = config->dataModelConfig()) {
        // The members must be filled before createColorBox(), which paints the button icons from
        // them.
        m_childColor = dataModel->childBackgroundColor();
        m_dataColor = dataModel->dataBackgroundColor();
        m_processDataColor = dataModel->processDataBackgroundColor();
        m_studyColor = dataModel->studyBackgroundColor();
        layout->addWidget(createColorBox());
    }
}

QtPMConfigWidget::~QtPMConfigWidget() = default;

QGroupBox* QtPMConfigWidget::createIntervalBox(int interval)
{
    auto* box = new QGroupBox(tr("Update Interval:"), this);
    auto* row = new QHBoxLayout(box);
    m_intervalSpinBox = new QSpinBox(box);
    m_intervalSpinBox->setObjectName(QStringLiteral("intervalSpinBox"));
    // The range has to come before setValue(): a new QSpinBox ends at 99 and would cut a stored
    // 5000 down to that. Values outside the range are clamped, so 20000 shows as 10000, and ok()
    // then writes 10000.
    m_intervalSpinBox->setRange(PatientModelConfig::minimumPatientUpdateInterval, maximumInterval);
    auto* label = new QLabel(tr("Interval:"), box);
    label->setBuddy(m_intervalSpinBox);
    auto* unit = new QLabel(tr("ms"), box);
    if (interval < 0) {
        // A stored negative interval stops the refresh. Clamped into the
        // range, it would start the refresh again on OK without the user
        // asking: the box shows it one step below the minimum, as "Stopped".
        m_stoppedInterval = interval;
        // Qt shows the special text only while the value equals the minimum, so the extra step
        // becomes "Stopped" and real intervals keep their number.
        m_intervalSpinBox->setMinimum(PatientModelConfig::minimumPatientUpdateInterval - 1);
        m_intervalSpinBox->setSpecialValueText(tr("Stopped"));
        unit->hide();
        connect(m_intervalSpinBox, qOverload<int>(&QSpinBox::valueChanged), unit,
                [this, unit] { unit->setVisible(!showsStopped()); });
    }
    // A stored -500 is clamped to the extra step here; m_stoppedInterval keeps the -500 itself.
    m_intervalSpinBox->setValue(interval);
    row->addWidget(label);
    row->addWidget(m_intervalSpinBox);
    row->addWidget(unit);
    return box;
}

bool QtPMConfigWidget::showsStopped() const
{
    // Can be true only when createIntervalBox() lowered the minimum for a negative interval. Needs
    // the spin box to exist.
    return m_intervalSpinBox->value() < PatientModelConfig::minimumPatientUpdateInterval;
}

QGroupBox* QtPMConfigWidget::createColorBox()
{
    auto* box = new QGroupBox(tr("Backgroung Colors:"), this);
    auto* grid = new QGridLayout(box);
    m_childColorButton = createColorButton(QStringLiteral("childColorButton"), m_childColor);
    m_dataColorButton = createColorButton(QStringLiteral("dataColorButton"), m_dataColor);
    m_processDataColorButton = createColorButton(QStringLiteral("processDataColorButton"), m_processDataColor);
    m_studyColorButton = createColorButton(QStringLiteral("studyColorButton"), m_studyColor);
    const std::pair<QString, QPushButton*> rows[] = {
        {tr("Child:"), m_childColorButton},
        {tr("Data:"), m_dataColorButton},
        {tr("Process Data:"), m_processDataColorButton},
        {tr("Study:"), m_studyColorButton},
    };
    int rowIndex = 0;
    for (const auto& row : rows) {
        auto* label = new QLabel(row.first, box);
        label->setBuddy(row.second);
        grid->addWidget(label, rowIndex, 0);
        grid->addWidget(row.second, rowIndex, 1);
        ++rowIndex;
    }
    connect(m_childColorButton, &QPushButton::clicked, this, &QtPMConfigWidget::childColorButtonClicked);
    connect(m_dataColorButton, &QPushButton::clicked, this, &QtPMConfigWidget::dataColorButtonClicked);
    connect(m_processDataColorButton, &QPushButton::clicked, this,
            &QtPMConfigWidget::processDataColorButtonClicked);
    connect(m_studyColorButton, &QPushButton::clicked, this, &QtPMConfigWidget::studyColorButtonClicked);
    return box;
}

QPushButton* QtPMConfigWidget::createColorButton(const QString& objectName, const QColor& color)
{
    // The parent is provisional: adding the button to the grid moves it into the colour box, which
    // then owns it.
    auto* button = new QPushButton(this);
    button->setObjectName(objectName);
    paintIcon(button, color);
    return button;
}

void QtPMConfigWidget::paintIcon(QPushButton* button, const QColor& color)
{
    QPixmap square(iconSide, iconSide);
    square.fill(color);
    button->setIcon(QIcon(square));
}

void QtPMConfigWidget::chooseColor(QPushButton* button, QColor& color)
{
    // Blocks until the dialog closes; a cancelled dialog returns an invalid colour. The reference
    // is to the member that ok() writes later.
    const QColor chosen = QColorDialog::getColor(color, nullptr, QString());
    if (!chosen.isValid())
        return;
    color = chosen;
    paintIcon(button, color);
}

void QtPMConfigWidget::processDataColorButtonClicked()
{
    chooseColor(m_processDataColorButton, m_processDataColor);
}

void QtPMConfigWidget::dataColorButtonClicked()
{
    chooseColor(m_dataColorButton, m_dataColor);
}

void QtPMConfigWidget::childColorButtonClicked()
{
    chooseColor(m_childColorButton, m_childColor);
}

void QtPMConfigWidget::studyColorButtonClicked()
{
    chooseColor(m_studyColorButton, m_studyColor);
}

bool QtPMConfigWidget::ok()
{
    const DataPointer<PMConfig> config(data());
    if (!config)
        return true;
    if (m_intervalSpinBox) {
        if (const DataPointer<PatientModelConfig> patientModel = config->patientModelConfig())
            patientModel->setPatientUpdateInterval(showsStopped() ? m_stoppedInterval
                                                                  : m_intervalSpinBox->value());
    }
    // One button answers for all four, since createColorBox() makes them together. Without this
    // check, colours that were never read could overwrite stored ones.
    if (m_studyColorButton) {
        if (const DataPointer<DataModelConfig> dataModel = config->dataModelConfig()) {
            dataModel->setDataBackgroundColor(m_dataColor);
            dataModel->setProcessDataBackgroundColor(m_processDataColor);
            dataModel->setChildBackgroundColor(m_childColor);
            dataModel->setStudyBackgroundColor(m_studyColor);
        }
    }
    return true;
}
