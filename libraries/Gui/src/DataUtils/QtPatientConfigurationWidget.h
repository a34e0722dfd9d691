#pragma once

#include "Data/DataPointer.h"
#include "DataUtils/PatientConfiguration.h"
#include "DataUtils/QtDataConfigurationWidget.h"
#include "krvGuiExport.h"

class QComboBox;
class QDateEdit;
class QLineEdit;

// Edits a patient: clinical id, name, sex and birth date. An existing
// patient (one with a clinical id) keeps its id; a new one is offered the
// first free nine-digit id of the repository and the stored defaults.
class KRV_GUI_EXPORT QtPatientConfigurationWidget : public QtDataConfigurationWidget
{
    Q_OBJECT

public:
    QtPatientConfigurationWidget(Data* data, const QString& extra, QWidget* parent = nullptr,
                                 Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtPatientConfigurationWidget() override;

    bool canSaveAsDefault() override;
    void saveAsDefault() override;

public slots:
    bool ok() override;

private:
    void buildEditors();
    void showPatient(const Patient& patient);
    void showDefaults();
    void selectSex(Patient::Sex sex);
    // The first zero-padded number, from 0, that no stored patient has as
    // its id; empty when every number is taken.
    QString getUniqueId();

    // Defaults of a new patient; null when an existing patient is edited.
    DataPointer<PatientConfiguration> m_configuration;
    QLineEdit* m_idEdit = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QComboBox* m_sexBox = nullptr;
    QDateEdit* m_birthDateEdit = nullptr;
};
