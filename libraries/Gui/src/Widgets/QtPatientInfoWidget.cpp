/*
 * Shows one patient and stays attached to its content changes. setPatient moves the subscription
 * from the old patient to the new one, and both it and the change callback end in refresh, which
 * rewrites all four values.
 */
#include "Widgets/QtPatientInfoWidget.h"

#include "Widgets/InfoRow.h"

#include <QGridLayout>
#include <QLabel>

QtPatientInfoWidget::QtPatientInfoWidget(QWidget* parent)
    : QtPatientInfoWidget(DataPointer<Patient>(), parent)
{
}

QtPatientInfoWidget::QtPatientInfoWidget(DataPointer<Patient> patient, QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    m_id = krv::addInfoRow(grid, 0, tr("<b>Id:</b>")).value;
    m_name = krv::addInfoRow(grid, 1, tr("<b>Name:</b>")).value;
    m_birthDate = krv::addInfoRow(grid, 2, tr("<b>Birth Date:</b>")).value;
    m_gender = krv::addInfoRow(grid, 3, tr("<b>Gender:</b>")).value;
    // Comes last because it ends in refresh, which writes to the labels made above.
    setPatient(patient);
}

QtPatientInfoWidget::~QtPatientInfoWidget()
{
    // The subscription holds this widget's address; left in place, a later change of the patient
    // would call into a destroyed widget.
    if (m_patient)
        m_patient->detach(Data::CONTENT_CHANGED, this, &QtPatientInfoWidget::patientChangedCB);
}

void QtPatientInfoWidget::setPatient(DataPointer<Patient> patient)
{
    // Detach while m_patient still names the old patient. Setting the same patient again detaches
    // and reattaches it, so the callback is not registered twice.
    if (m_patient)
        m_patient->detach(Data::CONTENT_CHANGED, this, &QtPatientInfoWidget::patientChangedCB);
    m_patient = patient;
    if (m_patient)
        m_patient->attach(Data::CONTENT_CHANGED, this, &QtPatientInfoWidget::patientChangedCB);
    refresh();
}

void QtPatientInfoWidget::patientChangedCB(CaSubject*, void*, const char*, void*)
{
    refresh();
}

void QtPatientInfoWidget::refresh()
{
    if (!m_patient) {
        for (QLabel* value : {m_id, m_name, m_birthDate, m_gender})
            value->clear();
        return;
    }
    m_id->setText(m_patient->getCisId());
    m_name->setText(m_patient->getName());
    m_birthDate->setText(m_patient->getBirthDate().toString(Qt::TextDate));
    switch (m_patient->getSex()) {
    case Patient::Female:
        m_gender->setText(tr("Female"));
        break;
    case Patient::Male:
        m_gender->setText(tr("Male"));
        break;
    // Clears the label for other values, or the gender of the patient shown before would remain.
    default:
        m_gender->clear();
        break;
    }
}
