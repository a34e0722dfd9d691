/*
 * Fills one vertical layout from top to bottom. askAbout picks the title, question and panel by
 * trying the item as a patient, then as a study, then as anything else. The second constructor
 * puts the patient and study box below that, and addButtons closes the column. The order of these
 * calls is the order on screen, so further content belongs before addButtons.
 */
#include "Widgets/QtDeleteItemConfirmationDialog.h"

#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/ItemWords.h"
#include "Widgets/OkCancelRow.h"
#include "Widgets/QtPatientInfoWidget.h"
#include "Widgets/QtPatientStudyBox.h"
#include "Widgets/QtStudyInfoWidget.h"

#include <QLabel>
#include <QVBoxLayout>

// QDialog gets nullptr instead of the caller's widget, so no parent deletes this dialog; its
// creator has to.
QtDeleteItemConfirmationDialog::QtDeleteItemConfirmationDialog(DataPointer<Data> item, const std::string& id,
                                                               QWidget*)
    : QDialog(nullptr)
    , m_layout(new QVBoxLayout(this))
{
    askAbout(item, id);
    addButtons();
}

QtDeleteItemConfirmationDialog::QtDeleteItemConfirmationDialog(DataPointer<Data> item, const std::string& id,
                                                               const Patient& patient, const QString& study)
    : QDialog(nullptr)
    , m_layout(new QVBoxLayout(this))
{
    askAbout(item, id);
    m_layout->addWidget(new QtPatientStudyBox(tr("Delete from"), patient, study, this));
    addButtons();
}

QtDeleteItemConfirmationDialog::~QtDeleteItemConfirmationDialog() = default;

void QtDeleteItemConfirmationDialog::askAbout(const DataPointer<Data>& item, const std::string& id)
{
    // Both conversions are tried at once and tested below. A null item fails both tests and
    // reaches the last branch, where the type stays empty.
    const DataPointer<Patient> patient(item);
    const DataPointer<Study> study(item);
    if (patient) {
        setWindowTitle(tr("Delete Patient?"));
        m_layout->addWidget(new QLabel(tr("<h3>Do you want to delete the following patient:</h3>"), this));
        m_layout->addWidget(new QtPatientInfoWidget(patient, this));
    } else if (study) {
        setWindowTitle(tr("Delete Item?"));
        m_layout->addWidget(new QLabel(tr("<h3>Do you want to delete the following study:</h3>"), this));
        m_layout->addWidget(new QtStudyInfoWidget(study, id, this));
    } else {
        setWindowTitle(tr("Delete Item?"));
        // Ids and class names are shown as typed, never read as markup.
        const QString type = item ? ItemWords::classOf(*item) : QString();
        // The two-argument arg() replaces both markers in one pass, so an id such as "a%2" stays
        // as typed. Chained arg() calls would put the type into it.
        m_layout->addWidget(new QLabel(tr("<h3>Do you want to delete the following item:</h3><br><em>Id:</em> "
                                          "%1<br><em>Type:</em> %2")
                                           .arg(QString::fromStdString(id).toHtmlEscaped(), type.toHtmlEscaped()),
                                       this));
    }
}

void QtDeleteItemConfirmationDialog::addButtons()
{
    // Nothing is deleted by a key pressed before the user moved to "Ok".
    krv::addOkCancelRow(this, m_layout, krv::OkCancelDefault::Cancel);
}
