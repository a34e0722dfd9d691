/*
 * Keeps an ordered list of named 3D lines and saves it as numbered attribute pairs beside a count.
 * Access by name is turned into an index by findLine; setting and removing by name continue in the
 * index versions, which check the index and send the notification. Adding does its own lookup,
 * since an unknown name there means a new line and not an error. Loading empties the list, reads
 * the count, limits it to what the node stores and takes each line whose two attributes can both
 * be read.
 */
#include "DataItems/LinesCollectionData.h"

#include "Base/LogLine.h"
#include "Data/DataTreeNode.h"
#include "DataItems/DataItemFactory.h"
#include "DataItems/ItemAttributes.h"

#include <algorithm>

namespace {

using LinesCollectionDataFactory = DataItemFactory<LinesCollectionData, &createFactory>;

const QString countKey = QStringLiteral("NumberOfLines");

QString nameKey(int i)
{
    return QStringLiteral("Name_%1").arg(i);
}

QString lineKey(int i)
{
    return QStringLiteral("Line_%1").arg(i);
}

} // namespace

KRV_FACTORY_CREATE_FUNCTION(LinesCollectionDataFactory)

const char* const LinesCollectionData::LINES_CHANGED = "LinesCollectionData::LINES_CHANGED";

LinesCollectionData::LinesCollectionData() = default;

LinesCollectionData::LinesCollectionData(const LinesCollectionData& other)
    : Data(other), m_lines(other.m_lines)
{
}

LinesCollectionData& LinesCollectionData::operator=(const LinesCollectionData& other)
{
    if (&other == this)
        return *this;
    Data::operator=(other);
    m_lines = other.m_lines;
    return *this;
}

LinesCollectionData::~LinesCollectionData() = default;

_krv::StringMixer LinesCollectionData::classId()
{
    return "LinesCollectionData";
}

_krv::StringMixer LinesCollectionData::getClassId() const
{
    return classId();
}

bool LinesCollectionData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

bool LinesCollectionData::addLine(const Line3d& line, const std::string& name)
{
    // An empty name skips the lookup and leads to an appended line with a generated name. A known
    // name keeps its position: adding "B" to A, B, C replaces the line at index 1 and the count
    // stays 3.
    const int existing = name.empty() ? -1 : findLine(name);
    if (existing >= 0)
        m_lines[existing].line = line;
    else
        m_lines.push_back(Line{name.empty() ? createLineId() : name, line});
    announce();
    return true;
}

bool LinesCollectionData::getLine(const int& index, Line3d& line) const
{
    // The output is written only after the check, so the caller's line keeps its value on failure.
    if (checkedIndex(index) < 0)
        return false;
    line = m_lines[index].line;
    return true;
}

bool LinesCollectionData::getLine(const std::string& name, Line3d& line) const
{
    const int index = checkedName(name);
    if (index < 0)
        return false;
    line = m_lines[index].line;
    return true;
}

std::string LinesCollectionData::getName(int index) const
{
    return index >= 0 && index < getNumberOfLines() ? m_lines[index].name : std::string();
}

int LinesCollectionData::getNumberOfLines() const
{
    return static_cast<int>(m_lines.size());
}

bool LinesCollectionData::setLine(const int& index, const Line3d& line)
{
    if (checkedIndex(index) < 0)
        return false;
    m_lines[index].line = line;
    announce();
    return true;
}

bool LinesCollectionData::setLine(const std::string& name, const Line3d& line)
{
    const int index = checkedName(name);
    return index >= 0 && setLine(index, line);
}

bool LinesCollectionData::removeLine(const int& index)
{
    if (checkedIndex(index) < 0)
        return false;
    m_lines.erase(m_lines.begin() + index);
    announce();
    return true;
}

bool LinesCollectionData::removeLine(const std::string& name)
{
    const int index = checkedName(name);
    return index >= 0 && removeLine(index);
}

bool LinesCollectionData::removeAllLines()
{
    m_lines.clear();
    announce();
    return true;
}

std::string LinesCollectionData::createLineId() const
{
    // Takes the smallest free number, so gaps are filled again: with Line_0 and Line_2 present the
    // result is Line_1. The list is finite, so a free number is reached.
    for (int k = 0;; ++k) {
        std::string id = "Line_" + std::to_string(k);
        if (findLine(id) < 0)
            return id;
    }
}

int LinesCollectionData::findLine(const std::string& name) const
{
    const auto line = std::find_if(m_lines.begin(), m_lines.end(), [&name](const Line& l) { return l.name == name; });
    return line == m_lines.end() ? -1 : static_cast<int>(line - m_lines.begin());
}

int LinesCollectionData::checkedIndex(int index) const
{
    if (index < 0 || index >= getNumberOfLines()) {
        KRV_ERROR << "Index is out of range.";
        return -1;
    }
    return index;
}

int LinesCollectionData::checkedName(const std::string& name) const
{
    const int index = findLine(name);
    if (index < 0)
        KRV_ERROR << "Cannot find " << name << " in internal list.";
    return index;
}

void LinesCollectionData::announce()
{
    notify(Data::CONTENT_CHANGED);
}

CaError LinesCollectionData::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    CaError error = Data::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    node->writeAttribute(countKey, getNumberOfLines());
    // The generic value parameter lets one lambda write both the name and the line and log a
    // failure with its key.
    const auto write = [node](const QString& key, const auto& value) {
        const CaError written = node->writeAttribute(key, value);
        if (written != CaError::nullError)
            KRV_ERROR << "Cannot save " << key << ". Reason: " << written.toString();
        return written;
    };
    for (int i = 0; i < getNumberOfLines(); ++i) {
        write(nameKey(i), m_lines[i].name);
        error = write(lineKey(i), m_lines[i].line);
    }
    return error;
}

CaError LinesCollectionData::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    CaError error = Data::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;
    // Emptied before the count is read, so a node without a count leaves no earlier lines behind.
    m_lines.clear();
    int count = 0;
    if (readItemAttribute(node, countKey, count) != CaError::nullError) {
        const char* const missing = "Cannot find NumberOfLines as attribute.";
        KRV_ERROR << missing;
        return CaError(Data::noSuchIdError, missing);
    }
    const auto read = [node](const QString& key, auto& value) {
        const CaError result = readItemAttribute(node, key, value);
        if (result != CaError::nullError)
            KRV_ERROR << "Cannot find " << key << ". Reason: " << result.toString();
        return result;
    };
    // The count comes from a file: beyond the last line stored there is
    // nothing to find, however large it claims to be.
    const int stored = std::min(count, storedIndexLimit(node, {"Name_", "Line_"}));
    for (int i = 0; i < stored; ++i) {
        Line line;
        // Both attributes are read before either result is tested, so a line lacking both has both
        // logged. A skipped line leaves no gap: if Name_1 of three is unreadable, the line of
        // Line_2 ends up at index 1.
        const CaError nameError = read(nameKey(i), line.name);
        error = read(lineKey(i), line.line);
        if (nameError == CaError::nullError && error == CaError::nullError)
            m_lines.push_back(line);
    }
    if (stored < count) {
        KRV_ERROR << "Cannot load the lines " << stored << " to " << count - 1 << ": nothing is stored for them.";
        Line3d line;
        error = readItemAttribute(node, lineKey(count - 1), line);
    }
    return error;
}
