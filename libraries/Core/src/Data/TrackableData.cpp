/*
 * Holds a registration transform, a data-to-patient transform and a reference name, each paired
 * with a flag that says whether it is defined. Setters store the value and raise the flag, and for
 * the transforms then tell listeners; getters hand out a value only while its flag is set. Saving
 * writes each flag and adds the value only when the flag is true. Loading reads them in the same
 * order and announces each transform as soon as it is read, so listeners run while the later
 * values are still the old ones.
 */
#include "Data/TrackableData.h"

#include "Base/CaFactory.h"
#include "Base/LogLine.h"
#include "Data/DataTreeNode.h"

#include <locale>
#include <sstream>

namespace {

class TrackableDataFactory : public CaFactory<Data>::Factory
{
public:
    TrackableDataFactory() { Data::getFactory().registerFactory(TrackableData::classId(), this); }
    Data* createInstance() override { return new TrackableData; }
};

// Stored names, in pairs of flag and value. Loading looks for exactly these texts, so changing one
// cuts off the files already written.
const QString registrationFlagAttribute = QStringLiteral("RegistrationFlag");
const QString registrationAttribute = QStringLiteral("RegistrationTrans");
const QString data2PatientFlagAttribute = QStringLiteral("DataToPatientTransFlag");
const QString data2PatientAttribute = QStringLiteral("DataToPatientTrans");
const QString referenceNameFlagAttribute = QStringLiteral("ReferenceNameFlag");
const QString referenceNameAttribute = QStringLiteral("ReferenceName");

// Reads the attribute into value; an absent or empty attribute counts as
// missing, which is logged and reported in error.
template <typename T>
bool readAttribute(const DataTreeNode* node, const QString& id, T& value, CaError& error)
{
    const QString text = node->getAttribute(id);
    // On this path value is left as the caller had it.
    if (text.isEmpty()) {
        KRV_ERROR << "Cannot find '" << id << "'";
        error = CaError(TrackableData::ATTRIBUTE_NOT_FOUND, "Cannot find " + id.toStdString() + " as attribute");
        return false;
    }
    std::istringstream in(text.toStdString());
    // A new stream takes the global locale, where a decimal comma may be set; "0.5" would then
    // stop being read at the point. The classic locale fixes the point as separator.
    in.imbue(std::locale::classic());
    in >> value;
    return true;
}

// Reads a flag and, when it is set, the transform it defines; a missing
// transform leaves the identity and clears the flag.
bool readDefinedTransform(const DataTreeNode* node, const QString& flagId, const QString& transformId, bool& defined,
                          TransMatrix3d& transform, CaError& error)
{
    // Resetting first means that a flag of "0" gives the identity and success, not the transform
    // from before the load.
    transform.identity();
    if (!readAttribute(node, flagId, defined, error))
        return false;
    // The transform is looked for only when the flag is true. Flag "1" without a transform gives
    // defined false, the identity and an error.
    if (defined && !readAttribute(node, transformId, transform, error)) {
        defined = false;
        return false;
    }
    return true;
}

} // namespace

KRV_FACTORY_REGISTRATION(TrackableDataFactory)

const char* const TrackableData::REGISTRATION_TRANS_CHANGED = "IvRepresentationData::REGISTRATION_TRANS_CHANGED";
const char* const TrackableData::DATA2PATIENT_TRANS_CHANGED = "IvRepresentationData::DATA2PATIENT_TRANS_CHANGED";

KRV_DEFINE_ERROR_ID(TrackableData, ATTRIBUTE_NOT_FOUND);

TrackableData::TrackableData() = default;

TrackableData::TrackableData(const TrackableData& other)
    : Data(other),
      m_registrationDefined(other.m_registrationDefined),
      m_data2PatientTransDefined(other.m_data2PatientTransDefined),
      m_referenceNameDefined(other.m_referenceNameDefined),
      m_registration(other.m_registration),
      m_data2PatientTrans(other.m_data2PatientTrans),
      m_referenceName(other.m_referenceName)
{
}

TrackableData& TrackableData::operator=(const TrackableData& other)
{
    if (&other == this)
        return *this;
    // The values are copied without the transform events that the setters send, so listeners are
    // not told of them from here.
    Data::operator=(other);
    m_registrationDefined = other.m_registrationDefined;
    m_data2PatientTransDefined = other.m_data2PatientTransDefined;
    m_referenceNameDefined = other.m_referenceNameDefined;
    m_registration = other.m_registration;
    m_data2PatientTrans = other.m_data2PatientTrans;
    m_referenceName = other.m_referenceName;
    return *this;
}

TrackableData::~TrackableData() = default;

_krv::StringMixer TrackableData::classId()
{
    return "TrackableData";
}

_krv::StringMixer TrackableData::getClassId() const
{
    return classId();
}

bool TrackableData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

void TrackableData::setRegistration(const TransMatrix3d& registration)
{
    m_registration = registration;
    m_registrationDefined = true;
    // Comes after value and flag are set, so a listener that calls getRegistration gets the new
    // transform.
    announceRegistration();
}

void TrackableData::announceRegistration()
{
    notify(REGISTRATION_TRANS_CHANGED);
    emit registrationChangedSig(m_registration);
}

bool TrackableData::getRegistration(TransMatrix3d& registration) const
{
    // When undefined, the argument keeps what the caller put in it; the return value has to be
    // checked before it is used.
    if (m_registrationDefined)
        registration = m_registration;
    return m_registrationDefined;
}

void TrackableData::setData2PatientTrans(const TransMatrix3d& transform)
{
    m_data2PatientTrans = transform;
    m_data2PatientTransDefined = true;
    notify(DATA2PATIENT_TRANS_CHANGED);
}

bool TrackableData::getData2PatientTrans(TransMatrix3d& transform) const
{
    if (m_data2PatientTransDefined)
        transform = m_data2PatientTrans;
    return m_data2PatientTransDefined;
}

void TrackableData::setReferenceName(const std::string& name)
{
    m_referenceName = name;
    // Setting an empty name is the way to undefine it. Unlike the transforms, a name change sends
    // no event.
    m_referenceNameDefined = !name.empty();
}

bool TrackableData::getReferenceName(std::string& name) const
{
    if (m_referenceNameDefined)
        name = m_referenceName;
    return m_referenceNameDefined;
}

QString TrackableData::getReferenceName() const
{
    return QString::fromStdString(m_referenceName);
}

CaError TrackableData::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    CaError error = Data::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;

    // Flags go out as "1" or "0", transforms in their text form. A failed
    // write ends the save with its error; what was written before stays.
    const auto write = [node, &error](const QString& id, const auto& value, const char* failure) {
        // The error is captured by reference, so the result of a failed write is what the callers
        // below return.
        error = node->writeAttribute(id, value);
        if (error == CaError::nullError)
            return true;
        KRV_ERROR << failure;
        return false;
    };
    if (!write(registrationFlagAttribute, m_registrationDefined, "Cannot store registration flag"))
        return error;
    // The flag is tested first, so an undefined registration is stored as a flag of "0" with no
    // transform beside it. The two pairs below work the same way.
    if (m_registrationDefined && !write(registrationAttribute, m_registration, "Cannot store registration"))
        return error;
    if (!write(data2PatientFlagAttribute, m_data2PatientTransDefined, "Cannot store data2PatientTransFlag"))
        return error;
    if (m_data2PatientTransDefined
        && !write(data2PatientAttribute, m_data2PatientTrans, "Cannot store data2PatTrans"))
        return error;
    if (!write(referenceNameFlagAttribute, m_referenceNameDefined, "Cannot store referenceNameFlag"))
        return error;
    if (m_referenceNameDefined && !write(referenceNameAttribute, m_referenceName, "Cannot store reference name"))
        return error;
    return CaError::nullError;
}

CaError TrackableData::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    CaError error = Data::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;

    if (!readDefinedTransform(node, registrationFlagAttribute, registrationAttribute, m_registrationDefined,
                              m_registration, error))
        return error;
    // Sent even if the file defines no registration; listeners then receive the identity and need
    // isRegistrationDefined to tell the difference.
    announceRegistration();

    if (!readDefinedTransform(node, data2PatientFlagAttribute, data2PatientAttribute, m_data2PatientTransDefined,
                              m_data2PatientTrans, error))
        return error;
    notify(DATA2PATIENT_TRANS_CHANGED);

    // Cleared before the flag is read, so neither a flag of "0" nor a missing flag leaves the
    // previous name behind.
    m_referenceName.clear();
    if (!readAttribute(node, referenceNameFlagAttribute, m_referenceNameDefined, error))
        return error;
    if (m_referenceNameDefined) {
        // Taken directly and not through readAttribute, whose stream extraction stops at white
        // space: "Head frame" would become "Head". A missing or empty name is no error here; it
        // just makes the name undefined.
        m_referenceName = node->getAttribute(referenceNameAttribute).toStdString();
        m_referenceNameDefined = !m_referenceName.empty();
    }
    return CaError::nullError;
}
