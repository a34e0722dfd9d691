#pragma once

#include "Data/Data.h"
#include "krvModulesExport.h"

#include <QString>

#include <map>

// What the patient table shows: which meta-information key of a patient
// fills which table column, the header of each key, and how often the table
// looks for changes in the repository. A column names the position of its
// key among a patient's keys in their string order, so the table needs no
// list of keys of its own.
class KRV_MODULES_EXPORT PatientModelConfig : public Data
{
public:
    static constexpr int defaultPatientUpdateInterval = 1000;
    // The shortest interval the table runs with: each look compares the
    // table with the repository and may read every patient file's head, so
    // a shorter one keeps a core busy for nothing the user could notice.
    static constexpr int minimumPatientUpdateInterval = 500;

    // Headers "Id", "Birth Date", "Name" and "Gender" for the keys of a
    // patient, shown in this order, and an interval of one second.
    PatientModelConfig();
    // Copies the interval, headers and positions with what a copy of any
    // item takes.
    PatientModelConfig(const PatientModelConfig& other);
    PatientModelConfig& operator=(const PatientModelConfig& other);
    ~PatientModelConfig() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    // Milliseconds; a negative interval stops the table's refresh, one below
    // the minimum runs it at the minimum.
    int patientUpdateInterval() const { return m_patientUpdateInterval; }
    // Announces CONTENT_CHANGED, so that the table takes the new interval.
    void setPatientUpdateInterval(int milliseconds);

    // The key position shown in the column; a column without one is given
    // position 0 from now on.
    int column(int column);
    // The header of the key; a key without one is given the empty text
    // from now on.
    QString header(const QString& key);

protected:
    using Data::doLoad;
    using Data::doSave;
    // "HeaderCount", then "HeaderKey_j" and "HeaderValue_j" in key order,
    // "PositionCount", then "PositionKey_i" and "PositionValue_i" in column
    // order, then "m_patientUpdateInterval".
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    // Stored headers and positions are added to the present ones. Both
    // counts and every position are required; a missing or unreadable
    // interval keeps the present one, one from 0 to below the minimum is read
    // as the minimum, a negative one as it is.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    CaError loadHeaders(const DataTreeNode* node);
    CaError loadPositions(const DataTreeNode* node);

    int m_patientUpdateInterval = defaultPatientUpdateInterval;
    std::map<QString, QString> m_headers;
    std::map<int, int> m_positions;
};

// Registers the factory of the item class once; returns 1.
KRV_MODULES_EXPORT int createPatientModelConfigFactory();
