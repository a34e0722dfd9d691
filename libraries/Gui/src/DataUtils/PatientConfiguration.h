#pragma once

#include "Data/Data.h"
#include "Data/Patient.h"
#include "krvGuiExport.h"

#include <QDate>

#include <string>

// The values a new patient starts with in the patient editor. A data item
// of its own, so that it can be stored in a configuration and read back by
// class id.
class KRV_GUI_EXPORT PatientConfiguration : public Data
{
public:
    PatientConfiguration();
    PatientConfiguration(const PatientConfiguration& other);
    PatientConfiguration& operator=(const PatientConfiguration& other);
    ~PatientConfiguration() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    // The setters announce nothing.
    const std::string& name() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    Patient::Sex sex() const { return m_sex; }
    void setSex(Patient::Sex sex) { m_sex = sex; }
    const std::string& cisId() const { return m_cisId; }
    void setCisId(const std::string& id) { m_cisId = id; }
    const QDate& birthDate() const { return m_birthDate; }
    void setBirthDate(const QDate& date) { m_birthDate = date; }

protected:
    using Data::doLoad;
    using Data::doSave;
    // "Name", "Sex", "Id" and "BirthDate"; a missing attribute reads as an
    // empty text, an unknown sex or a null date.
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    std::string m_name;
    Patient::Sex m_sex = Patient::Unknown;
    std::string m_cisId;
    QDate m_birthDate;
};

// Registers the factory of the item class once; returns 1.
KRV_GUI_EXPORT int createPatientConfigurationFactory();
