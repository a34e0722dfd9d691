/*
 * Puts changes of items into phrases for the user. Other code registers a noun and a contents text
 * for each class id through name(); itemPhrase() joins these with the item's id and its
 * surroundings, and describe() wraps that phrase by the kind of change. Classes without registered
 * words still get a general noun.
 */
#include "DataUtils/ItemWords.h"

#include "Data/UnknownData.h"

#include <QCoreApplication>

#include <map>

namespace {

struct Words
{
    QString noun;
    QString contents;
};

// The registry.
std::map<QString, Words>& registered()
{
    // Made on first use, so name() can be called while static objects of other source files are
    // still being set up.
    static std::map<QString, Words> words;
    return words;
}

const QString studyClass = QStringLiteral("Study");
const QString patientClass = QStringLiteral("Patient");

QString tr(const char* text)
{
    return QCoreApplication::translate("ItemWords", text);
}

QString quoted(const QString& id)
{
    return QLatin1Char('"') + id + QLatin1Char('"');
}

} // namespace

void ItemWords::name(const QString& classId, const QString& noun, const QString& contents)
{
    registered()[classId] = Words{noun, contents};
}

QString ItemWords::classOf(const Data& item)
{
    // An UnknownData item reports the class it stands for, so the words registered for that class
    // apply; without a real id its own class id is used.
    const auto* unknown = dynamic_cast<const UnknownData*>(&item);
    if (unknown && !unknown->realClassId().isEmpty())
        return unknown->realClassId();
    return item.getClassId().toQString();
}

QString ItemWords::nounOf(const QString& classId)
{
    const auto words = registered().find(classId);
    if (words != registered().end())
        return words->second.noun;
    // Translated at each call, whereas registered nouns are returned as they were passed to
    // name().
    return classId == studyClass ? tr("study") : tr("item");
}

// With the noun "scan", id "A", no members, a holding study "7" and the contents "images", the
// result is: scan "A" in the study "7" (images).
QString ItemWords::itemPhrase(const krv::ItemDigests::Change& change)
{
    if (change.stored && change.item.classId == patientClass)
        return tr("patient data (ID, name, sex, date of birth)");
    QString phrase = nounOf(change.item.classId) + QLatin1Char(' ') + quoted(change.item.id);
    // What it belongs to pins it down (the scan of a segmentation), else
    // the study it is in.
    if (!change.members.empty()) {
        const krv::ItemDigests::Named& member = change.members.front();
        // The two-argument arg() fills both places in one pass, so a "%2" inside the noun is not
        // replaced.
        phrase += tr(" of the %1 %2").arg(nounOf(member.classId), quoted(member.id));
    } else {
        // Searched from the back, so the last study in the list of holders is the one named.
        for (auto holder = change.holders.crbegin(); holder != change.holders.crend(); ++holder) {
            if (holder->classId == studyClass) {
                phrase += tr(" in the study %1").arg(quoted(holder->id));
                break;
            }
        }
    }
    const auto words = registered().find(change.item.classId);
    if (words != registered().end() && !words->second.contents.isEmpty())
        phrase += QStringLiteral(" (%1)").arg(words->second.contents);
    return phrase;
}

QString ItemWords::describe(const krv::ItemDigests::Change& change)
{
    const QString item = itemPhrase(change);
    switch (change.kind) {
    case krv::ItemDigests::Change::Kind::Added:
        return tr("the new %1").arg(item);
    case krv::ItemDigests::Change::Kind::Changed:
        return tr("the changes to the %1").arg(item);
    case krv::ItemDigests::Change::Kind::Removed:
        // Leaves the switch for the return below, which also gives the function a result after the
        // switch.
        break;
    }
    return tr("the removal of the %1").arg(item);
}

QStringList ItemWords::describe(const std::vector<krv::ItemDigests::Change>& changes)
{
    QStringList lines;
    for (const krv::ItemDigests::Change& change : changes)
        lines << describe(change);
    return lines;
}
