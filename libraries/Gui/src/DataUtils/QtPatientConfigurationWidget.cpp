/*
 * Builds the patient editor and moves values between its fields, the patient and the stored
 * defaults. The constructor checks the class of the item, makes the editors and then fills them,
 * from the patient if it has a clinical id, otherwise from the defaults and a free id. ok() copies
 * the fields into the patient, and saveAsDefault() copies them into the configuration. For an item
 * of another class the editor pointers and m_configuration stay null, which ok() and
 * saveAsDefault() test before they touch a field.
 */
#include "DataUtils/QtPatientConfigurationWidget.h"

#include "Base/Clock.h"
#include "Base/ErrorWords.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "Data/MetaInformation.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <set>
#include <vector>

namespace {

// The buddy makes the letter after "&" in the text a shortcut that moves the focus to the editor.
// The layout must already be set on a widget, because that widget becomes the parent of the label.
QLabel* addRow(QGridLayout* layout, int row, const QString& text, QWidget* editor)
{
    auto* label = new QLabel(text, layout->parentWidget());
    label->setBuddy(editor);
    layout->addWidget(label, row, 0);
    layout->addWidget(editor, row, 1);
    return label;
}

// The ids of the stored patients, right-justified with zeros to width.
std::set<QString> storedPatientIds(int width)
{
    std::vector<krv::URI> patients;
    const CaError error = DataIOManager::patientList(patients);
    if (error != CaError::nullError) {
        const QString text =
            QStringLiteral("Could not read local patient repository.\nReason: ") + krv::errorWords(error);
        // A repository folder that cannot be used was told once, where it
        // was found.
        if (error.getId() != DataTreeIO::folderUnusableError)
            KRV_UERROR << text;
        // Written for every failure, including the one passed over above. The empty set returned
        // next makes getUniqueId() count from 0, as for a repository without patients.
        KRV_ERROR << text;
        return {};
    }
    std::set<QString> ids;
    for (const krv::URI& patient : patients) {
        MetaInformation meta;
        DataIOManager::loadPatientMetaInfo(patient, meta);
        // An unreadable head or an empty id names no number.
        const QString id = meta.value(QStringLiteral("id"));
        // Padding makes ids comparable with the candidates of getUniqueId(): at width 3 a stored
        // "7" becomes "007". An id longer than width is kept whole.
        if (!id.isEmpty())
            ids.insert(id.rightJustified(width, QLatin1Char('0')));
    }
    return ids;
}

} // namespace

QtPatientConfigurationWidget::QtPatientConfigurationWidget(Data* data, const QString& extra, QWidget* parent,
                                                           Qt::WindowFlags flags)
    : QtDataConfigurationWidget(data, extra, parent, flags)
{
    // This check is what permits the static_cast to Patient further down.
    if (!data || data->getClassId() != Patient::classId()) {
        KRV_LOG("CaERROR") << "QtPatientConfigurationWidget::" << "QtPatientConfigurationWidget(): "
                           << "No patient given!";
        return;
    }
    buildEditors();
    const auto* patient = static_cast<const Patient*>(data);
    // The clinical id alone decides whether the patient counts as existing or new.
    if (!patient->getCisId().isEmpty())
        showPatient(*patient);
    else
        showDefaults();
}

QtPatientConfigurationWidget::~QtPatientConfigurationWidget() = default;

// Must run before showPatient() and showDefaults(), which write to the editors without testing the
// pointers.
void QtPatientConfigurationWidget::buildEditors()
{
    auto* layout = new QGridLayout(this);
    m_idEdit = new QLineEdit(this);
    m_idEdit->setObjectName(QStringLiteral("idEdit"));
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_sexBox = new QComboBox(this);
    m_sexBox->setObjectName(QStringLiteral("sexBox"));
    // Each entry carries its enum value as item data. selectSex() and ok() work with that value,
    // so the entries can be reordered or translated freely.
    m_sexBox->addItem(tr("Unkown"), static_cast<int>(Patient::Unknown));
    m_sexBox->addItem(tr("Male"), static_cast<int>(Patient::Male));
    m_sexBox->addItem(tr("Female"), static_cast<int>(Patient::Female));
    // Today's date remains in place when the defaults hold no valid birth date.
    m_birthDateEdit = new QDateEdit(krv::Clock::now().date(), this);
    m_birthDateEdit->setObjectName(QStringLiteral("birthDateEdit"));
    m_birthDateEdit->setCalendarPopup(true);
    m_birthDateEdit->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    m_birthDateEdit->setMinimumDate(QDate(1900, 1, 1));

    addRow(layout, 0, tr("Patient &ID:"), m_idEdit);
    addRow(layout, 1, tr("Patient &Name:"), m_nameEdit);
    addRow(layout, 2, tr("Patient &Sex:"), m_sexBox);
    addRow(layout, 3, tr("Patient Date of &Birth:"), m_birthDateEdit);
    // Each call starts from the editor that ended the one before; Qt needs the pairs in this order
    // to build one chain.
    setTabOrder(m_idEdit, m_nameEdit);
    setTabOrder(m_nameEdit, m_sexBox);
    setTabOrder(m_sexBox, m_birthDateEdit);
    m_idEdit->setFocus();
}

void QtPatientConfigurationWidget::showPatient(const Patient& patient)
{
    m_idEdit->setText(patient.getCisId());
    // Read-only, so that ok() writes back the same clinical id it was given.
    m_idEdit->setReadOnly(true);
    m_nameEdit->setText(patient.getName());
    m_birthDateEdit->setDate(patient.getBirthDate());
    selectSex(patient.getSex());
}

void QtPatientConfigurationWidget::showDefaults()
{
    m_configuration = DataPointer<PatientConfiguration>(configuration());
    if (!m_configuration) {
        // Without stored defaults a fresh configuration is made, so that saveAsDefault() has an
        // object to fill.
        m_configuration = new PatientConfiguration;
        m_configuration->setSex(Patient::Male);
    }
    // The id is taken from the repository and not from the defaults, since it has to differ from
    // those of the stored patients.
    m_idEdit->setText(getUniqueId());
    m_nameEdit->setText(QString::fromStdString(m_configuration->name()));
    const QDate birthDate = m_configuration->birthDate();
    if (birthDate.isValid())
        m_birthDateEdit->setDate(QDate(birthDate.year(), birthDate.month(), birthDate.day()));
    selectSex(m_configuration->sex());
}

void QtPatientConfigurationWidget::selectSex(Patient::Sex sex)
{
    // findData() gives -1 for a value that has no entry; the current choice then stays.
    const int index = m_sexBox->findData(static_cast<int>(sex));
    if (index >= 0)
        m_sexBox->setCurrentIndex(index);
}

QString QtPatientConfigurationWidget::getUniqueId()
{
    // The number of digits in the maximum sets the width of every id. With a maximum of 999 the
    // ids run from "000" to "998", as the loop stops before the maximum; if "000", "001" and "003"
    // are taken, the result is "002".
    const long maximum = Patient::getMaxPatientID();
    const int width = QString::number(maximum).size();
    const std::set<QString> taken = storedPatientIds(width);
    // At most one more number than there are stored ids is ever tried.
    for (long number = 0; number < maximum; ++number) {
        const QString id = QString::number(number).rightJustified(width, QLatin1Char('0'));
        if (taken.count(id) == 0)
            return id;
    }
    return QString();
}

bool QtPatientConfigurationWidget::ok()
{
    const DataPointer<Patient> patient(data());
    // A widget built for another item has no editors and changes nothing.
    if (!patient || !m_nameEdit)
        return true;
    // The entered name serves twice, as the id of the item and as the patient's name; the ID field
    // goes to the clinical id.
    patient->setId(m_nameEdit->text());
    patient->setCisId(m_idEdit->text());
    patient->setName(m_nameEdit->text());
    patient->setSex(static_cast<Patient::Sex>(m_sexBox->currentData().toInt()));
    const QDate date = m_birthDateEdit->date();
    patient->setBirthDate(QDate(date.year(), date.month(), date.day()));
    return true;
}

bool QtPatientConfigurationWidget::canSaveAsDefault()
{
    return true;
}

void QtPatientConfigurationWidget::saveAsDefault()
{
    // Null for an existing patient, whose values therefore never become defaults, and for an item
    // of another class, where there are no editors to read.
    if (!m_configuration)
        return;
    m_configuration->setCisId(m_idEdit->text().toStdString());
    m_configuration->setName(m_nameEdit->text().toStdString());
    m_configuration->setSex(static_cast<Patient::Sex>(m_sexBox->currentData().toInt()));
    m_configuration->setBirthDate(m_birthDateEdit->date());
    setConfiguration(m_configuration.get());
}
