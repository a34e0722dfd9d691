#pragma once

#include "Data/StorableData.h"
#include "krvCoreExport.h"

#include <QDate>
#include <QString>

#include <vector>

class Study;

// The root item of a stored patient file: the patient's demographic fields,
// a head record that the repository lists without reading the whole file,
// and the patient's studies as its children.
class KRV_CORE_EXPORT Patient : public StorableData
{
public:
    enum Sex { Unknown = 0, Female = 1, Male = 2 };

    Patient();
    // A fresh item with the four fields of other, without its children.
    Patient(const Patient& other);
    Patient& operator=(const Patient& other);
    ~Patient() override;

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static _krv::StringMixer classId();
    // The largest patient id number that the patient editor hands out.
    static long getMaxPatientID();

    const QString& getName() const { return m_name; }
    void setName(const QString& name);
    Sex getSex() const { return m_sex; }
    void setSex(const Sex& sex);
    // The patient's id in the clinical information system.
    QString getCisId() const { return m_id; }
    void setCisId(const QString& id);
    QDate getBirthDate() const { return m_birthDate; }
    void setBirthDate(const QDate& date);

    // ---- studies: the patient's children --------------------------------
    void addStudy(Study* study, bool persistent);
    // Null when no child has the id or that child is no study.
    Study* getStudy(const QString& id) const;
    // Obsolete: a study carries its own id.
    QString getStudyId(Study* study) const;
    // Every child, whatever its class.
    void getAllStudies(std::vector<Data*>& studies) const;
    std::vector<Data*> getAllStudies() const;
    int studyCount() const;
    void removeStudy(Study* study);
    void removeStudy(const QString& id);
    void removeAllStudies();
    bool isStudyPersistent(const QString& id) const;
    bool isStudyPersistent(Study* study) const;
    void setStudyPersistent(Study* study, bool persistent);
    void setStudyPersistent(const QString& id, bool persistent);

    // Class id "Patient" with the pairs "id", "name", "sex" and "birthDate".
    MetaInformation metaInformation() const override;
    // Empties the patient, then reads it.
    CaError load(DataTreeIO* io) override;
    virtual QString toString() const;

protected:
    using Data::doLoad;
    using Data::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    // Studies that a file holds as member nodes.
    CaError loadMemberStudies(DataTreeNode* node, QMap<QString, Data*>& loadedItems);

    QString m_name;
    Sex m_sex = Unknown;
    QString m_id;
    QDate m_birthDate;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createPatientFactory();
