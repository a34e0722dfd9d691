/*
 * Holds the display settings of the item model and stores them as attributes of a tree node. Each
 * setter changes one value and announces it, while the getters look columns up in maps that the
 * constructor fills with defaults. position() and column() read separate maps, one keyed by column
 * and one by view column, so a change of the order has to touch both. doSave() and doLoad() build
 * the same attribute names from shared helpers and constants; a name changed on one side only
 * would break loading.
 */
#include "DataUtils/DataModelConfig.h"

#include "AppBase/ConfigItemSupport.h"
#include "Base/CaFactory.h"
#include "Data/DataTreeNode.h"

#include <array>
#include <utility>

namespace {

// Enters itself in the factory of Data under the class id of DataModelConfig, which lets an item
// be created from its id alone.
class DataModelConfigFactory : public CaFactory<Data>::Factory
{
public:
    DataModelConfigFactory() { Data::getFactory().registerFactory(DataModelConfig::classId(), this); }
    Data* createInstance() override { return new DataModelConfig; }
};

const QString displayParentItemsAttribute = QStringLiteral("DisplayParentItems");

CaError missing(const QString& attribute)
{
    return CaError(DataTreeNode::ATTRIBUTE_NOT_FOUND, "Cannot find attribute: " + attribute.toStdString());
}

// Turns the true or false of readAttribute() into an error that names the attribute, so that
// doLoad() can return it as it is. The type of value selects how the attribute is read.
template <typename T>
CaError read(const DataTreeNode* node, const QString& attribute, T& value)
{
    return node->readAttribute(attribute, value) ? CaError::nullError : missing(attribute);
}

// A colour as three attributes base + "_Red", "_Green", "_Blue".
CaError writeColor(DataTreeNode* node, const QString& base, const QColor& color)
{
    const std::array<std::pair<const char*, int>, 3> parts = {
        {{"_Red", color.red()}, {"_Green", color.green()}, {"_Blue", color.blue()}}};
    // The first failed write ends the loop, and the parts written before it stay in the node.
    for (const auto& part : parts) {
        const CaError error = node->writeAttribute(base + QLatin1String(part.first), part.second);
        if (error != CaError::nullError)
            return error;
    }
    return CaError::nullError;
}

// The colour as stored; unchanged when a part is missing.
CaError readColor(const DataTreeNode* node, const QString& base, QColor& color)
{
    int red = 0;
    int green = 0;
    int blue = 0;
    // Each further part is read only while no error has occurred, so the error returned names the
    // first missing part, and the colour is set only after all three were read.
    CaError error = read(node, base + QStringLiteral("_Red"), red);
    if (error == CaError::nullError)
        error = read(node, base + QStringLiteral("_Green"), green);
    if (error == CaError::nullError)
        error = read(node, base + QStringLiteral("_Blue"), blue);
    // QColor takes values from 0 to 255 only and would be invalid otherwise, so stored values are
    // clamped: 300 becomes 255 and -5 becomes 0.
    if (error == CaError::nullError)
        color = QColor(qBound(0, red, 255), qBound(0, green, 255), qBound(0, blue, 255));
    return error;
}

// For example, "Position_" and 2 give "Position_2".
QString indexed(const char* name, int index)
{
    return QLatin1String(name) + QString::number(index);
}

} // namespace

KRV_FACTORY_REGISTRATION(DataModelConfigFactory)

DataModelConfig::DataModelConfig()
    : Data(QString()),
      m_headers{{NameColumn, QStringLiteral("Name")}, {DateColumn, QStringLiteral("Date")},
                {TimeColumn, QStringLiteral("Time")}},
      m_texts{{NameColumn, QStringLiteral("%1 (%2)")}, {DateColumn, QStringLiteral("%1")},
              {TimeColumn, QStringLiteral("%1")}},
      m_positions{{NameColumn, 0}, {DateColumn, 1}, {TimeColumn, 2}},
      m_columns{{0, NameColumn}, {1, DateColumn}, {2, TimeColumn}}
{
}

DataModelConfig::DataModelConfig(const DataModelConfig& other) = default;

DataModelConfig& DataModelConfig::operator=(const DataModelConfig& other) = default;

DataModelConfig::~DataModelConfig() = default;

_krv::StringMixer DataModelConfig::classId()
{
    return "DataModelConfig";
}

_krv::StringMixer DataModelConfig::getClassId() const
{
    return classId();
}

bool DataModelConfig::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

// Pairs each stored name with a pointer to its member, so one table drives both saving and
// loading. The names are part of the stored form, including the spelling "Backgroud": with another
// spelling, doLoad() would stop with a missing attribute on items stored before. A new colour
// added here is likewise required when loading.
const std::array<DataModelConfig::ColorAttribute, 4>& DataModelConfig::colorAttributes()
{
    static const std::array<ColorAttribute, 4> attributes = {{{"DataBackgroudColor", &DataModelConfig::m_dataColor},
                                                              {"ChildBackgroudColor", &DataModelConfig::m_childColor},
                                                              {"ProcessDataBackgroudColor", &DataModelConfig::m_processDataColor},
                                                              {"StudyBackgroudColor", &DataModelConfig::m_studyColor}}};
    return attributes;
}

// The change is announced even when the new colour equals the old one; the other setters do the
// same.
void DataModelConfig::setDataBackgroundColor(const QColor& color)
{
    m_dataColor = color;
    krv::config::announceContentChange(*this);
}

void DataModelConfig::setChildBackgroundColor(const QColor& color)
{
    m_childColor = color;
    krv::config::announceContentChange(*this);
}

void DataModelConfig::setProcessDataBackgroundColor(const QColor& color)
{
    m_processDataColor = color;
    krv::config::announceContentChange(*this);
}

void DataModelConfig::setStudyBackgroundColor(const QColor& color)
{
    m_studyColor = color;
    krv::config::announceContentChange(*this);
}

void DataModelConfig::setDisplayParentItemsEnabled(bool enabled)
{
    m_displayParentItems = enabled;
    krv::config::announceContentChange(*this);
}

QString DataModelConfig::header(Columns column) const
{
    // Looks up with find(), since operator[] would insert an entry and cannot be used in a const
    // method.
    const auto entry = m_headers.find(column);
    return entry == m_headers.end() ? QString() : entry->second;
}

QString DataModelConfig::data(Columns column) const
{
    const auto entry = m_texts.find(column);
    return entry == m_texts.end() ? QString() : entry->second;
}

int DataModelConfig::position(Columns column) const
{
    const auto entry = m_positions.find(column);
    return entry == m_positions.end() ? -1 : entry->second;
}

DataModelConfig::Columns DataModelConfig::column(int viewColumn) const
{
    const auto entry = m_columns.find(viewColumn);
    // A view column outside the stored positions, such as 3 with the default order, gives
    // NoColumn.
    return entry == m_columns.end() ? NoColumn : entry->second;
}

CaError DataModelConfig::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    CaError error = Data::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    for (const auto& color : colorAttributes()) {
        error = writeColor(node, QLatin1String(color.first), this->*color.second);
        if (error != CaError::nullError)
            return error;
    }
    for (const auto& header : m_headers) {
        // The numeric value of the enum becomes the suffix, so DateColumn is stored under
        // "HeaderText_1". Renumbering the enum would assign stored texts to other columns.
        const int i = header.first;
        node->writeAttribute(indexed("HeaderText_", i), header.second);
        // data() returns a copy, so the replacement leaves m_texts untouched. The default name
        // pattern "%1 (%2)" is written as "%1_(%2)".
        node->writeAttribute(indexed("DataText_", i), data(header.first).replace(QLatin1Char(' '), QLatin1Char('_')));
        node->writeAttribute(indexed("Position_", i), position(header.first));
    }
    node->writeAttribute(displayParentItemsAttribute, m_displayParentItems);
    return CaError::nullError;
}

CaError DataModelConfig::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    CaError error = Data::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;
    for (const auto& color : colorAttributes()) {
        // Reads straight into the member, without the setter, so no change is announced for each
        // colour.
        error = readColor(node, QLatin1String(color.first), this->*color.second);
        if (error != CaError::nullError)
            return error;
    }
    // Counts through the enum values 0 to columnCount - 1, so these must stay without gaps, and
    // all three attributes of every column must be present.
    for (int i = 0; i < columnCount; ++i) {
        const auto column = static_cast<Columns>(i);
        QString header;
        QString text;
        int position = 0;
        if ((error = read(node, indexed("HeaderText_", i), header)) != CaError::nullError)
            return error;
        m_headers[column] = header;
        if ((error = read(node, indexed("DataText_", i), text)) != CaError::nullError)
            return error;
        // Reverses the replacement made in doSave(): "%1_(%2)" becomes "%1 (%2)" again.
        m_texts[column] = text.replace(QLatin1Char('_'), QLatin1Char(' '));
        if ((error = read(node, indexed("Position_", i), position)) != CaError::nullError)
            return error;
        m_positions[column] = position;
        m_columns[position] = column;
    }
    // Unlike the attributes above, the flag is optional: the result is not tested, so an item
    // stored without it still loads.
    node->readAttribute(displayParentItemsAttribute, m_displayParentItems);
    return CaError::nullError;
}
