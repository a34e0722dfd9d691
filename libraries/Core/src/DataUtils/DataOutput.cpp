/*
 * Prints an item structure by recursion: a first meeting records the item, prints its line and
 * expands it, while later meetings are resolved against the record. Expansion runs through the
 * children and then the patient, study and process data sections, which pass what they find to
 * visit or printFirst. The record doubles as the owner of the references that keep items alive, so
 * the destructor has to dissolve it with care. Line counter, indentation level and the stack of
 * running expansions are shared by all steps.
 */
#include "DataUtils/DataOutput.h"

#include "Data/Data.h"
#include "Data/Patient.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "krvBase/QtStreamOperators.h"

#include <QtGlobal>

#include <algorithm>
#include <iomanip>
#include <iostream>

namespace {

const char* letterOf(int kind)
{
    // Ordered by the values of Kind; a new kind needs a letter here and a higher bound below.
    static const char* const letters[] = {"T", "C", "S", "D", "PD", "RD"};
    return kind >= 0 && kind < 6 ? letters[kind] : "Unknown";
}

} // namespace

void DataOutput::output(Data* item, bool expandRepeats)
{
    if (!item)
        return;
    DataOutput printer(expandRepeats);
    printer.startOutput(item);
}

DataOutput::DataOutput(bool expandRepeats)
    : m_expandRepeats(expandRepeats)
{
}

DataOutput::~DataOutput()
{
    // An extra reference is taken before the record lets go, then dropped without deleting. An
    // item that came with count 0 goes to 1 in the record, 2 here, 1 after the clear and back to
    // 0, still alive; clearing first would destroy it.
    std::vector<Data*> items;
    for (const OutputData& entry : m_printed) {
        if (entry.item) {
            entry.item->ref();
            items.push_back(entry.item.get());
        }
    }
    m_printed.clear();
    for (Data* item : items)
        item->unrefNoDelete();
}

void DataOutput::startOutput(Data* item)
{
    if (item)
        printFirst(item, QStringLiteral("Top Level"), TopLevel);
}

void DataOutput::outputData(Data* item)
{
    if (!item)
        return;
    // Marks the item as open and indents its entries; both are undone at the end, so siblings
    // print at the same level.
    m_expanding.push_back(item);
    ++m_level;
    for (Data* child : item->getAllChildren())
        visit(child, item->getChildId(child), Child);
    outputPatient(item);
    outputStudy(item);
    outputProcessData(item);
    --m_level;
    m_expanding.pop_back();
}

void DataOutput::outputPatient(Data* item)
{
    const auto* patient = dynamic_cast<const Patient*>(item);
    if (!patient)
        return;
    for (Data* study : patient->getAllStudies())
        visit(study, study->getId(), StudyOfPatient);
}

void DataOutput::outputStudy(Data* item)
{
    const auto* study = dynamic_cast<const Study*>(item);
    if (!study)
        return;
    std::vector<Data*> items;
    study->getAllData(items);
    for (Data* data : items)
        visit(data, study->getDataId(data), DataOfStudy);
    // Process data items are children too, printed already: no repeats.
    study->getAllProcessData(items);
    for (Data* processData : items) {
        if (!findItem(processData))
            printFirst(processData, study->getProcessDataId(dynamic_cast<ProcessData*>(processData)),
                       ProcessDataOfStudy);
    }
}

void DataOutput::outputProcessData(Data* item)
{
    const auto* processData = dynamic_cast<const ProcessData*>(item);
    if (!processData)
        return;
    const int count = processData->getNumberOfRegisteredDataItems();
    for (int n = 0; n < count; ++n) {
        if (Data* registered = processData->getRegisteredDataItem(static_cast<unsigned int>(n)))
            visit(registered, QString(), RegisteredData);
    }
}

void DataOutput::visit(Data* item, const QString& id, Kind kind)
{
    const OutputData* entry = findEntry(item);
    if (!entry) {
        printFirst(item, id, kind);
        return;
    }
    // An item met again below itself would be expanded without end.
    if (m_expandRepeats && isBeingExpanded(item)) {
        // Calls printLine directly because printItem leaves out the pointer back when repeats are
        // expanded.
        printLine(*entry, entry->line, true);
        return;
    }
    printItem(*entry, entry->line);
    // The expansion can add records and move the vector's storage, so entry must not be used after
    // this call.
    if (m_expandRepeats)
        outputData(item);
}

void DataOutput::printFirst(Data* item, const QString& id, Kind kind)
{
    // Recorded in place: the count printed is to include the entry's own
    // reference and no other of the printer's.
    OutputData& entry = m_printed.emplace_back();
    entry.item = item;
    entry.id = id;
    entry.kind = kind;
    // Taken before printing, since printLine advances the counter; later pointers back then name
    // the line the item really got.
    entry.line = m_lineCounter;
    // Recording and printing come before the expansion, so an item that leads back to itself is
    // already found as a repeat. The -1 marks a first meeting and suppresses the pointer back.
    printItem(entry, -1);
    outputData(item);
}

const DataOutput::OutputData* DataOutput::findEntry(const Data* item) const
{
    if (!item)
        return nullptr;
    const auto entry = std::find_if(m_printed.begin(), m_printed.end(),
                                    [item](const OutputData& printed) { return printed.item.get() == item; });
    return entry == m_printed.end() ? nullptr : &*entry;
}

DataOutput::OutputData* DataOutput::findItem(Data* item)
{
    return const_cast<OutputData*>(findEntry(item));
}

int DataOutput::itemNumber(Data* item) const
{
    const OutputData* entry = findEntry(item);
    return entry ? entry->line : -1;
}

QString DataOutput::level() const
{
    return QString(2 * m_level, QLatin1Char(' '));
}

bool DataOutput::isBeingExpanded(const Data* item) const
{
    return std::find(m_expanding.begin(), m_expanding.end(), item) != m_expanding.end();
}

void DataOutput::printItem(const OutputData& entry, long seeLine)
{
    // Both conditions matter: a first meeting has no line to point to, and an expanded repeat
    // shows its content again instead of a pointer.
    printLine(entry, seeLine, seeLine >= 0 && !m_expandRepeats);
}

void DataOutput::printLine(const OutputData& entry, long seeLine, bool pointBack)
{
    const Data* item = entry.item.get();
    // Only the address is printed in hexadecimal; the switch back to decimal keeps the line
    // numbers that follow readable, as the stream remembers the setting.
    std::cout << std::setw(5) << m_lineCounter << ": " << level() << entry.id << " (" << item->getClassId()
              << ") (" << letterOf(entry.kind) << ") Ref count: " << item->getRefCount() << " Address: " << std::hex
              << reinterpret_cast<quintptr>(item) << std::dec;
    if (pointBack)
        std::cout << " See line " << seeLine;
    std::cout << std::endl;
    ++m_lineCounter;
}
