#pragma once

#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/DataPointer.h"
#include "Data/Patient.h"
#include "IO/DataIOManager.h"

#include <QDate>
#include <QDir>
#include <QString>

#include <gtest/gtest.h>

namespace krv::test {

const char* const patientRepositoryKey = "Korvel/Application/LocalPatientRepositoryUri";
const char* const binaryRepositoryKey = "Korvel/Application/BinaryDataBaseUri";

// Points the patient and binary-data repositories at other folders for the
// life of the object (made when missing, unless told not to), and back.
class RepositorySwitch
{
public:
    RepositorySwitch(const QString& patients, const QString& binaryData, bool make = true)
        : m_patients(Settings::get(patientRepositoryKey, QString())),
          m_binaryData(Settings::get(binaryRepositoryKey, QString()))
    {
        if (make) {
            QDir().mkpath(patients);
            QDir().mkpath(binaryData);
        }
        Settings::set(patientRepositoryKey, URI::createFileURI("xml", patients).toString());
        Settings::set(binaryRepositoryKey, URI::createFileURI("", binaryData).toString());
    }
    ~RepositorySwitch()
    {
        Settings::set(patientRepositoryKey, m_patients);
        Settings::set(binaryRepositoryKey, m_binaryData);
    }

    RepositorySwitch(const RepositorySwitch&) = delete;
    RepositorySwitch& operator=(const RepositorySwitch&) = delete;

private:
    QString m_patients;
    QString m_binaryData;
};

// Which of the repository's folders the settings name elsewhere, as a lab
// changes them while the program is down.
struct FoldersNamedElsewhere
{
    const char* what;
    bool otherPatients;
    bool otherBinaryData;
};

inline const FoldersNamedElsewhere foldersNamedElsewhere[] = {{"another patient folder", true, false},
                                                              {"another binary data folder", false, true},
                                                              {"both folders others", true, true}};

// A patient of these fields stored as a new file of the patient repository.
inline DataPointer<Patient> storedPatient(const QString& name, const QString& cisId, Patient::Sex sex,
                                          const QDate& birthDate)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName(name);
    patient->setCisId(cisId);
    patient->setSex(sex);
    patient->setBirthDate(birthDate);
    const CaError error = DataIOManager::storePatient(patient);
    EXPECT_EQ(error, CaError::nullError) << error;
    return patient;
}

} // namespace krv::test
