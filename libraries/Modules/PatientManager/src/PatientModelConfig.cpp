/*
 * Holds the settings of the patient table as a data item and moves them to and from the attributes
 * of a DataTreeNode. Two ordered maps and an interval are the whole state. Saving numbers the map
 * entries from 0 and writes a count beside them, and loading walks the same numbers back into the
 * maps. Both directions run the base class first and stop at the first error, except that an
 * unreadable interval does not fail a load. The factory at the top lets an item be created from
 * its class id.
 */
#include "PatientModelConfig.h"

#include "Base/CaFactory.h"
#include "Data/DataTreeNode.h"
#include "DataItems/ItemAttributes.h"
#include "IO/DataTreeIO.h"

#include <algorithm>
#include <type_traits>

namespace {

class PatientModelConfigFactory : public CaFactory<Data>::Factory
{
public:
    PatientModelConfigFactory()
    {
        createFactory();
        Data::getFactory().registerFactory(PatientModelConfig::classId(), this);
    }
    // Each call gives a new item that already holds the default headers and positions, so a doLoad
    // on it overwrites or extends those defaults.
    Data* createInstance() override { return new PatientModelConfig; }
};

// These names are the stored format, shared by doSave and the load methods. With a changed count
// name, items saved earlier would no longer load.
const QString headerCountAttribute = QStringLiteral("HeaderCount");
const QString headerKeyPrefix = QStringLiteral("HeaderKey_");
const QString headerValuePrefix = QStringLiteral("HeaderValue_");
const QString positionCountAttribute = QStringLiteral("PositionCount");
const QString positionKeyPrefix = QStringLiteral("PositionKey_");
const QString positionValuePrefix = QStringLiteral("PositionValue_");
const QString intervalAttribute = QStringLiteral("m_patientUpdateInterval");

// For example, "HeaderKey_" and 2 give "HeaderKey_2".
QString indexed(const QString& prefix, int index)
{
    return prefix + QString::number(index);
}

// The stored text read as a whole decimal number of the value's type. A
// stream would take "-1" as a huge count, or "12abc" as 12: counts decide
// how much is read, so a damaged text must not pass as a number.
template <typename T>
CaError readNumber(const DataTreeNode* node, const QString& attribute, T& value)
{
    const QString text = node->getAttribute(attribute);
    // Null means that the attribute is absent. A text that is present but empty goes on and fails
    // as a parse error instead.
    if (text.isNull())
        return CaError(DataTreeNode::ATTRIBUTE_NOT_FOUND, "Cannot find attribute: " + attribute.toStdString());
    bool ok = false;
    // For an unsigned type "-1" fails here, as does a number too large for 32 bits.
    const T number = std::is_signed<T>::value ? T(text.trimmed().toInt(&ok)) : T(text.trimmed().toUInt(&ok));
    if (!ok)
        return CaError(DataTreeIO::parseError,
                       "Cannot read attribute " + attribute.toStdString() + " from '" + text.toStdString() + "'");
    // Assigned only on success, so after an error the caller's variable keeps its earlier value.
    value = number;
    return CaError::nullError;
}

} // namespace

KRV_FACTORY_REGISTRATION(PatientModelConfigFactory)

PatientModelConfig::PatientModelConfig()
    : m_headers{{QStringLiteral("birthDate"), QStringLiteral("Birth Date")},
                {QStringLiteral("id"), QStringLiteral("Id")},
                {QStringLiteral("name"), QStringLiteral("Name")},
                {QStringLiteral("sex"), QStringLiteral("Gender")}},
      m_positions{{0, 1}, {1, 0}, {2, 2}, {3, 3}}
{
}

PatientModelConfig::PatientModelConfig(const PatientModelConfig& other)
    : Data(other),
      m_patientUpdateInterval(other.m_patientUpdateInterval),
      m_headers(other.m_headers),
      m_positions(other.m_positions)
{
}

PatientModelConfig& PatientModelConfig::operator=(const PatientModelConfig& other)
{
    // Assigning an item to itself changes nothing and announces nothing.
    if (&other != this) {
        m_patientUpdateInterval = other.m_patientUpdateInterval;
        m_headers = other.m_headers;
        m_positions = other.m_positions;
        // Announces the change, now that all of it is in place.
        Data::operator=(other);
    }
    return *this;
}

PatientModelConfig::~PatientModelConfig() = default;

_krv::StringMixer PatientModelConfig::classId()
{
    return "PatientModelConfig";
}

_krv::StringMixer PatientModelConfig::getClassId() const
{
    return classId();
}

bool PatientModelConfig::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

void PatientModelConfig::setPatientUpdateInterval(int milliseconds)
{
    // Kept as given, even below the minimum, and saved that way. The minimum is applied on
    // loading: 100 set and saved comes back as 500.
    m_patientUpdateInterval = milliseconds;
    emit contentChanged();
    notify(CONTENT_CHANGED);
}

int PatientModelConfig::column(int column)
{
    // By default column 0 gives 1, which is "id" in the string order birthDate, id, name, sex. An
    // unknown column is inserted by the lookup, so the method cannot be const and the new entry is
    // saved with the others.
    return m_positions[column];
}

QString PatientModelConfig::header(const QString& key)
{
    return m_headers[key];
}

CaError PatientModelConfig::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    CaError error = Data::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;

    node->writeAttribute(headerCountAttribute, static_cast<unsigned>(m_headers.size()));
    int j = 0;
    for (const auto& header : m_headers) {
        // The || stops at the first failing write, and error then holds that failure. Attributes
        // written before it stay in the node.
        if ((error = node->insertAttribute(indexed(headerKeyPrefix, j), header.first)) != CaError::nullError ||
            (error = node->insertAttribute(indexed(headerValuePrefix, j), header.second)) != CaError::nullError)
            return error;
        ++j;
    }

    node->writeAttribute(positionCountAttribute, static_cast<unsigned>(m_positions.size()));
    int i = 0;
    // The running number is separate from the column: columns 0 and 7 alone would be stored under
    // the indexes 0 and 1.
    for (const auto& position : m_positions) {
        if ((error = node->writeAttribute(indexed(positionKeyPrefix, i), position.first)) != CaError::nullError ||
            (error = node->writeAttribute(indexed(positionValuePrefix, i), position.second)) != CaError::nullError)
            return error;
        ++i;
    }

    node->writeAttribute(intervalAttribute, m_patientUpdateInterval);
    return CaError::nullError;
}

CaError PatientModelConfig::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    // The order matters on failure: if the positions cannot be read, the headers are already in
    // the map and the interval is untouched.
    CaError error = Data::doLoad(node, loadedItems);
    if (error == CaError::nullError)
        error = loadHeaders(node);
    if (error == CaError::nullError)
        error = loadPositions(node);
    if (error != CaError::nullError)
        return error;
    // A stored 200 becomes 500, while 800 and -1 stay as they are.
    int interval = 0;
    // Between 0 and the minimum the table would look for changes without
    // pause, so such an interval is taken as the minimum. A negative one
    // stops the refresh and stays as it is.
    if (readNumber(node, intervalAttribute, interval) == CaError::nullError)
        m_patientUpdateInterval = interval < 0 ? interval : std::max(interval, minimumPatientUpdateInterval);
    return CaError::nullError;
}

CaError PatientModelConfig::loadHeaders(const DataTreeNode* node)
{
    unsigned count = 0;
    const CaError error = readNumber(node, headerCountAttribute, count);
    if (error != CaError::nullError)
        return error;
    // The count comes from a file: nothing can be found beyond the last
    // stored entry, however large it claims to be.
    const int limit = storedIndexLimit(node, {headerKeyPrefix, headerValuePrefix});
    // A stored header replaces the present one of the same key, and headers under other keys stay.
    for (int j = 0; j < limit && unsigned(j) < count; ++j)
        m_headers[node->getAttribute(indexed(headerKeyPrefix, j))] = node->getAttribute(indexed(headerValuePrefix, j));
    return CaError::nullError;
}

CaError PatientModelConfig::loadPositions(const DataTreeNode* node)
{
    unsigned count = 0;
    CaError error = readNumber(node, positionCountAttribute, count);
    // No separate limit is needed, since the first missing entry ends the loop with an error. A
    // count of 5 with four entries stored fails at index 4, with the first four already taken
    // over.
    for (unsigned i = 0; error == CaError::nullError && i < count; ++i) {
        int column = 0;
        int position = 0;
        error = readNumber(node, indexed(positionKeyPrefix, int(i)), column);
        if (error == CaError::nullError)
            error = readNumber(node, indexed(positionValuePrefix, int(i)), position);
        // Reached only when both numbers were read, so a half-read pair never enters the map.
        if (error == CaError::nullError)
            m_positions[column] = position;
    }
    return error;
}
