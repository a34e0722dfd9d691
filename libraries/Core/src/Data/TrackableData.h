#pragma once

#include "Data/Data.h"
#include "TransMatrix3d.h"
#include "krvCoreExport.h"

#include <QString>

#include <string>

// Base of the items that have a place in a physical or patient frame (image
// volumes, trajectories, surfaces): an optional registration transform, an
// optional data-to-patient transform and the optional name of the tracked
// reference body the item belongs to. Only defined values are stored.
class KRV_CORE_EXPORT TrackableData : public Data
{
    Q_OBJECT

public:
    static const char* const REGISTRATION_TRANS_CHANGED;
    static const char* const DATA2PATIENT_TRANS_CHANGED;

    static const std::string& ATTRIBUTE_NOT_FOUND;

    TrackableData();
    TrackableData(const TrackableData& other);
    TrackableData& operator=(const TrackableData& other);
    ~TrackableData() override;

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static _krv::StringMixer classId();

    // Defines the registration and announces it, as an event and then as
    // registrationChangedSig.
    void setRegistration(const TransMatrix3d& registration);
    // Copies the registration into the argument when it is defined.
    bool getRegistration(TransMatrix3d& registration) const;
    bool isRegistrationDefined() const { return m_registrationDefined; }

    // Defines the transform and announces it as an event only.
    void setData2PatientTrans(const TransMatrix3d& transform);
    bool getData2PatientTrans(TransMatrix3d& transform) const;
    bool isData2PatientTransDefined() const { return m_data2PatientTransDefined; }

    // An empty name leaves the name undefined.
    void setReferenceName(const std::string& name);
    bool getReferenceName(std::string& name) const;
    // The stored name, defined or not.
    QString getReferenceName() const;
    bool isReferenceNameDefined() const { return m_referenceNameDefined; }

signals:
    void registrationChangedSig(TransMatrix3d registration);

protected:
    using Data::doLoad;
    using Data::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    // Stops at the first flag, or defined value, that the node lacks.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    void announceRegistration();

    bool m_registrationDefined = false;
    bool m_data2PatientTransDefined = false;
    bool m_referenceNameDefined = false;
    TransMatrix3d m_registration;
    TransMatrix3d m_data2PatientTrans;
    std::string m_referenceName;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createTrackableDataFactory();
