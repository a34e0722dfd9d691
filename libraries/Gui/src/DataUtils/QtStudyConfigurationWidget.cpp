/*
 * Builds the study editor, fills it from the stored defaults and the clock, and writes the fields
 * to the study in ok(). saveAsDefault() keeps the institution for later studies. For an item of
 * another class the constructor stops early, and the null pointers it leaves make both methods do
 * nothing.
 */
#include "DataUtils/QtStudyConfigurationWidget.h"

#include "Base/Clock.h"
#include "Base/LogLine.h"
#include "Data/Study.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

QtStudyConfigurationWidget::QtStudyConfigurationWidget(Data* data, const QString& extra, QWidget* parent,
                                                       Qt::WindowFlags flags)
    : QtDataConfigurationWidget(data, extra, parent, flags)
{
    if (!data || data->getClassId() != Study::classId()) {
        KRV_LOG("CaERROR") << "QtStudyConfigurationWidget::" << "QtStudyConfigurationWidget(): "
                           << "No study given!";
        return;
    }
    auto* layout = new QGridLayout(this);
    m_institutionEdit = new QLineEdit(this);
    m_institutionEdit->setObjectName(QStringLiteral("institutionEdit"));
    m_dateTimeEdit = new QDateTimeEdit(krv::Clock::now(), this);
    m_dateTimeEdit->setObjectName(QStringLiteral("dateTimeEdit"));

    auto* institutionLabel = new QLabel(tr("&Institution:"), this);
    institutionLabel->setBuddy(m_institutionEdit);
    // "&&" shows as a plain ampersand, while the single "&" makes T the shortcut for the date and
    // time editor.
    auto* dateTimeLabel = new QLabel(tr("Study Date && &Time:"), this);
    dateTimeLabel->setBuddy(m_dateTimeEdit);
    layout->addWidget(institutionLabel, 0, 0);
    layout->addWidget(m_institutionEdit, 0, 1);
    layout->addWidget(dateTimeLabel, 1, 0);
    layout->addWidget(m_dateTimeEdit, 1, 1);
    // Row 5 is empty and the only one with a stretch factor, so it takes the spare height and the
    // two editor rows stay together at the top.
    layout->setRowStretch(5, 5);
    setTabOrder(m_institutionEdit, m_dateTimeEdit);
    m_institutionEdit->setFocus();

    m_configuration = DataPointer<StudyConfiguration>(configuration());
    // A fresh configuration has an empty institution and gives saveAsDefault() an object to fill.
    if (!m_configuration)
        m_configuration = new StudyConfiguration;
    m_institutionEdit->setText(QString::fromStdString(m_configuration->institution()));
}

QtStudyConfigurationWidget::~QtStudyConfigurationWidget() = default;

bool QtStudyConfigurationWidget::ok()
{
    const DataPointer<Study> study(data());
    // A widget built for another item has no editors and changes nothing.
    if (!study || !m_institutionEdit)
        return true;
    study->setInstitution(m_institutionEdit->text());
    const QDate date = m_dateTimeEdit->date();
    study->setDate(QDate(date.year(), date.month(), date.day()));
    const QTime time = m_dateTimeEdit->time();
    // Milliseconds are dropped: 14:30:25.480 is stored as 14:30:25.000.
    study->setTime(QTime(time.hour(), time.minute(), time.second(), 0));
    return true;
}

bool QtStudyConfigurationWidget::canSaveAsDefault()
{
    return true;
}

void QtStudyConfigurationWidget::saveAsDefault()
{
    // The configuration is set only after the editors are made, so this test also covers the use
    // of m_institutionEdit below.
    if (!m_configuration)
        return;
    // Date and time are left out, because a new editor takes them from the clock.
    m_configuration->setInstitution(m_institutionEdit->text().toStdString());
    setConfiguration(m_configuration.get());
}
