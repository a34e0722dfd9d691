#include "Widgets/QtDeleteItemConfirmationDialog.h"

#include "Data/Patient.h"
#include "Data/Study.h"
#include "Widgets/OkCancelRow.h"
#include "Widgets/QtPatientInfoWidget.h"
#include "Widgets/QtStudyInfoWidget.h"

#include <QLabel>
#include <QVBoxLayout>

QtDeleteItemConfirmationDialog::QtDeleteItemConfirmationDialog(DataPointer<Data> item, const std::string& id,
                                                               QWidget*)
    : QDialog(nullptr)
{
    auto* layout = new QVBoxLayout(this);
    const DataPointer<Patient> patient(item);
    const DataPointer<Study> study(item);
    if (patient) {
        setWindowTitle(tr("Delete Patient?"));
        layout->addWidget(new QLabel(tr("<h3>Do you want to delete the following patient:</h3>"), this));
        layout->addWidget(new QtPatientInfoWidget(patient, this));
    } else if (study) {
        setWindowTitle(tr("Delete Item?"));
        layout->addWidget(new QLabel(tr("<h3>Do you want to delete the following study:</h3>"), this));
        layout->addWidget(new QtStudyInfoWidget(study, id, this));
    } else {
        setWindowTitle(tr("Delete Item?"));
        // Ids and class names are shown as typed, never read as markup.
        const QString type = item ? item->getClassId().toQString() : QString();
        layout->addWidget(new QLabel(tr("<h3>Do you want to delete the following item:</h3><br><em>Id:</em> "
                                        "%1<br><em>Type:</em> %2")
                                         .arg(QString::fromStdString(id).toHtmlEscaped(), type.toHtmlEscaped()),
                                     this));
    }
    // Nothing is deleted by a key pressed before the user moved to "Ok".
    krv::addOkCancelRow(this, layout, krv::OkCancelDefault::Cancel);
}

QtDeleteItemConfirmationDialog::~QtDeleteItemConfirmationDialog() = default;
