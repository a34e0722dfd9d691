/*
 * Stores the starting values of a new patient as attributes of a tree node and reads them back.
 * The factory, registered under the class id, creates an empty object, which doLoad then fills
 * from the node that doSave wrote. Both run the base class's part first and share the attribute
 * names below.
 */
#include "DataUtils/PatientConfiguration.h"

#include "Base/CaFactory.h"
#include "Data/DataTreeNode.h"
#include "Data/StoredDateTime.h"

namespace {

class PatientConfigurationFactory : public CaFactory<Data>::Factory
{
public:
    PatientConfigurationFactory() { Data::getFactory().registerFactory(PatientConfiguration::classId(), this); }
    Data* createInstance() override { return new PatientConfiguration; }
};

// Part of the stored format: after a rename, values stored under the old name read as missing.
const QString nameAttribute = QStringLiteral("Name");
const QString sexAttribute = QStringLiteral("Sex");
const QString cisIdAttribute = QStringLiteral("Id");
const QString birthDateAttribute = QStringLiteral("BirthDate");

// Text that is no integer, the empty text of a missing attribute included, gives Unknown; "2"
// gives the enumerator with the value 2.
Patient::Sex sexFromText(const QString& text)
{
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    return isNumber ? static_cast<Patient::Sex>(value) : Patient::Unknown;
}

} // namespace

KRV_FACTORY_REGISTRATION(PatientConfigurationFactory)

PatientConfiguration::PatientConfiguration()
    : Data(QString())
{
}

PatientConfiguration::PatientConfiguration(const PatientConfiguration& other) = default;

PatientConfiguration& PatientConfiguration::operator=(const PatientConfiguration& other) = default;

PatientConfiguration::~PatientConfiguration() = default;

_krv::StringMixer PatientConfiguration::classId()
{
    return "PatientConfiguration";
}

_krv::StringMixer PatientConfiguration::getClassId() const
{
    return classId();
}

bool PatientConfiguration::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

CaError PatientConfiguration::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    Data::doSave(node, savedPaths);
    node->writeAttribute(nameAttribute, m_name);
    // Stored as the enumerator's number, so renumbering Patient::Sex would change the meaning of
    // configurations already stored.
    node->writeAttribute(sexAttribute, static_cast<int>(m_sex));
    node->writeAttribute(cisIdAttribute, m_cisId);
    // The date's stream form is ISO 8601, which the reader below takes.
    node->writeAttribute(birthDateAttribute, m_birthDate);
    return CaError::nullError;
}

CaError PatientConfiguration::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    Data::doLoad(node, loadedItems);
    // All four members are assigned, so no earlier value outlives a load.
    m_name = node->getAttribute(nameAttribute).toStdString();
    m_sex = sexFromText(node->getAttribute(sexAttribute));
    m_cisId = node->getAttribute(cisIdAttribute).toStdString();
    m_birthDate = krv::dateFromStoredText(node->getAttribute(birthDateAttribute));
    return CaError::nullError;
}
