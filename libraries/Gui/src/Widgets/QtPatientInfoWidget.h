#pragma once

#include "Data/DataPointer.h"
#include "Data/Patient.h"
#include "krvGuiExport.h"

#include <QWidget>

class QLabel;

// A read-only panel of a patient's id, name, birth date and gender. It
// follows the patient's content changes for as long as it shows it.
class KRV_GUI_EXPORT QtPatientInfoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QtPatientInfoWidget(QWidget* parent = nullptr);
    explicit QtPatientInfoWidget(DataPointer<Patient> patient, QWidget* parent = nullptr);
    ~QtPatientInfoWidget() override;

public slots:
    // Null shows empty values.
    void setPatient(DataPointer<Patient> patient);

private:
    void patientChangedCB(CaSubject* subject, void* userData, const char* event, void* callData);
    void refresh();

    DataPointer<Patient> m_patient;
    QLabel* m_id;
    QLabel* m_name;
    QLabel* m_birthDate;
    QLabel* m_gender;
};
