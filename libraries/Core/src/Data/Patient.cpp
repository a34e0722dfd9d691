/*
 * Saves and loads a patient's four fields and manages its studies as generic children. The study
 * methods pass straight to the child handling of the base class, so no separate list of studies
 * has to be kept in step. Saving lets the base class write first and then adds the fields as
 * attributes. Loading follows the same order and finally turns studies held as member nodes into
 * children. The head record is built separately from the same fields.
 */
#include "Data/Patient.h"

#include "Base/CaFactory.h"
#include "Base/LogLine.h"
#include "Data/DataTreeNode.h"
#include "Data/StoredDateTime.h"
#include "Data/Study.h"
#include "Data/UnclaimedItem.h"

namespace {

class PatientFactory : public CaFactory<Data>::Factory
{
public:
    PatientFactory() { Data::getFactory().registerFactory(Patient::classId(), this); }
    Data* createInstance() override { return new Patient; }
};

// These texts are part of the stored format and are shared by doSave and doLoad. Changing one
// would leave that value unread in files already written.
const QString nameAttribute = QStringLiteral("m_name");
const QString sexAttribute = QStringLiteral("m_sex");
const QString cisIdAttribute = QStringLiteral("m_id");
const QString birthDateAttribute = QStringLiteral("m_birthDate");

// Text that is not an unsigned number, or a number without a case, gives Unknown: "2" becomes
// Male, while "7", "-1" and "Male" all become Unknown.
Patient::Sex sexFromText(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    switch (ok ? value : 0U) {
    case 1U:
        return Patient::Female;
    case 2U:
        return Patient::Male;
    default:
        return Patient::Unknown;
    }
}

// The text of a sex in the head record.
QString sexText(Patient::Sex sex)
{
    switch (sex) {
    case Patient::Female:
        return QStringLiteral("Female");
    case Patient::Male:
        return QStringLiteral("Male");
    default:
        return QStringLiteral("Unknown");
    }
}

} // namespace

KRV_FACTORY_REGISTRATION(PatientFactory)

Patient::Patient() = default;

Patient::Patient(const Patient& other)
    : StorableData(),
      m_name(other.m_name),
      m_sex(other.m_sex),
      m_id(other.m_id),
      m_birthDate(other.m_birthDate)
{
}

Patient& Patient::operator=(const Patient& other)
{
    if (&other != this) {
        StorableData::operator=(other);
        m_name = other.m_name;
        m_sex = other.m_sex;
        m_id = other.m_id;
        m_birthDate = other.m_birthDate;
    }
    return *this;
}

Patient::~Patient()
{
    // The children go while this object is still a complete Patient; once the base destructors
    // run, calls no longer reach its overrides.
    removeAllChildren();
}

_krv::StringMixer Patient::classId()
{
    return "Patient";
}

_krv::StringMixer Patient::getClassId() const
{
    return classId();
}

bool Patient::isA(const _krv::StringMixer& id) const
{
    return id == classId() || StorableData::isA(id);
}

long Patient::getMaxPatientID()
{
    return 999999999L;
}

void Patient::setName(const QString& name)
{
    m_name = name;
}

void Patient::setSex(const Sex& sex)
{
    m_sex = sex;
}

void Patient::setCisId(const QString& id)
{
    m_id = id;
}

void Patient::setBirthDate(const QDate& date)
{
    m_birthDate = date;
}

// ---- studies ----------------------------------------------------------------

void Patient::addStudy(Study* study, bool persistent)
{
    addChild(study, persistent);
}

Study* Patient::getStudy(const QString& id) const
{
    // The cast turns a child of another class into null, so callers need only one check.
    return hasChild(id) ? dynamic_cast<Study*>(getChild(id)) : nullptr;
}

QString Patient::getStudyId(Study* study) const
{
    KRV_WARNING << "Patient::getStudyId() is obsolete as Data carries its own ID";
    return study ? study->getId() : QString();
}

void Patient::getAllStudies(std::vector<Data*>& studies) const
{
    getAllChildren(studies);
}

std::vector<Data*> Patient::getAllStudies() const
{
    return getAllChildren();
}

int Patient::studyCount() const
{
    return childrenCount();
}

void Patient::removeStudy(Study* study)
{
    removeChild(study);
}

void Patient::removeStudy(const QString& id)
{
    removeChild(id);
}

void Patient::removeAllStudies()
{
    removeAllChildren();
}

bool Patient::isStudyPersistent(const QString& id) const
{
    return isChildPersistent(id);
}

bool Patient::isStudyPersistent(Study* study) const
{
    return isChildPersistent(study);
}

void Patient::setStudyPersistent(Study* study, bool persistent)
{
    setChildPersistent(study, persistent);
}

void Patient::setStudyPersistent(const QString& id, bool persistent)
{
    setChildPersistent(id, persistent);
}

// ---- storage ----------------------------------------------------------------

MetaInformation Patient::metaInformation() const
{
    // Sex is written here as a word but in the node as a number: a male patient has "Male" in the
    // head record and "2" in the attribute. An invalid birth date gives an empty text.
    MetaInformation meta(classId().toQString());
    meta.setValue(QStringLiteral("id"), m_id);
    meta.setValue(QStringLiteral("name"), m_name);
    meta.setValue(QStringLiteral("sex"), sexText(m_sex));
    meta.setValue(QStringLiteral("birthDate"), m_birthDate.toString(Qt::ISODate));
    return meta;
}

CaError Patient::load(DataTreeIO* io)
{
    // Loading adds studies to the existing children, so the old ones must go first or they would
    // mix with those from the file.
    removeAllChildren();
    return StorableData::load(io);
}

QString Patient::toString() const
{
    return QString();
}

CaError Patient::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    // The base part comes first, and if it fails, none of the patient's own attributes are
    // written.
    const CaError error = StorableData::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    node->insertAttribute(nameAttribute, m_name);
    node->writeAttribute(sexAttribute, static_cast<int>(m_sex));
    node->insertAttribute(cisIdAttribute, m_id);
    // The date's stream form is ISO 8601, the form the loader and the head
    // record read.
    node->writeAttribute(birthDateAttribute, m_birthDate);
    return CaError::nullError;
}

CaError Patient::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    const CaError error = StorableData::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;
    m_name = loadAttribute(nameAttribute);
    m_sex = sexFromText(loadAttribute(sexAttribute));
    m_id = node->getAttribute(cisIdAttribute);
    // After a load the item's own id is the patient's name, whatever the base class set before;
    // the clinical id stays apart in m_id.
    setId(m_name);
    m_birthDate = krv::dateFromStoredText(node->getAttribute(birthDateAttribute));
    return loadMemberStudies(node, loadedItems);
}

CaError Patient::loadMemberStudies(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    CaError error;
    for (DataTreeNode* member : node->getMemberNodes()) {
        Data* item = loadFromNode(member, loadedItems, error);
        // The error is checked before the item is touched. Studies added in earlier rounds stay
        // children when a later member fails.
        if (error != CaError::nullError)
            return error;
        auto* study = dynamic_cast<Study*>(item);
        if (!study) {
            // A member that is not a study does not become a child and does not stop the load; it
            // is handed over for release together with the map of loaded items.
            krv::releaseUnclaimedItem(item, loadedItems);
            continue;
        }
        // Studies with a data version below 3 take their id from the member node: version 2 under
        // "S1" becomes "S1", while version 3 keeps the id it has. This comes before addChild so
        // that the study already has its final id when it joins the children.
        if (study->getLoadedDataVersion() < 3)
            study->setId(member->getId());
        addChild(study, true);
    }
    return CaError::nullError;
}
