/*
 * Remembers which patient, configuration and binary data folders were named together and tells
 * from that which repository a path or an item belongs to. The sets are held oldest first, are
 * loaded from the settings at the first need and are written back as one JSON text when they
 * change. A folder is matched by its path or by its identity, so it can be found under another
 * name too. Helpers without a lock of their own, such as walk and readRecord, rely on their caller
 * to hold the mutex.
 */
#include "IO/NamedRepositories.h"

#include "Base/LogLine.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/StorableData.h"
#include "DataUtils/DataIterator.h"
#include "IO/HoldingFolders.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVariant>
#include <QMutexLocker>

#include <algorithm>
#include <utility>

namespace krv {

namespace {

using Comparison = FolderIdentity::Comparison;
using Folder = RepositoryPlace::Folder;
using Part = RepositoryPlace::Part;

// The keys of the record's JSON: a list of sets, an object with the identity text of each folder
// path, and the three fields of a set. A record without the first two reads as empty, not as
// damaged.
const QString namedKey = QStringLiteral("named");
const QString foldersKey = QStringLiteral("folders");
const QString patientsKey = QStringLiteral("patients");
const QString binaryDataKey = QStringLiteral("binaryData");
const QString configurationsKey = QStringLiteral("configurations");

// As many sets of folders as the record keeps, the oldest going first: a lab
// names a handful in its life, and the settings file has a bound of its own.
constexpr std::size_t recordedSets = 100;

// The order in which the kinds are tried: where one folder serves as both the patient and the
// binary data folder, it is taken for the patient folder.
constexpr Repository repositories[] = {Repository::Patients, Repository::Configurations, Repository::BinaryData};

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A folder as the record may name it: absolute and clean, or none.
QString recordedPath(const QJsonValue& value)
{
    // A path such as /data/../scans is refused, as cleaning it gives /scans: paths are compared as
    // text, so only the clean form can match.
    const QString path = value.toString();
    return !path.isEmpty() && QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path ? path : QString();
}

// The local file that uri names, absolute and clean; empty for a location of
// another transport.
QString localFileOf(const URI& uri)
{
    if (!uri.isValid() || uri.accessScheme() != QLatin1String("file"))
        return QString();
    // Decoded in full, since the path is compared with real folder names: /scans/a%20b becomes
    // /scans/a b.
    const QString path = uri.path(QUrl::FullyDecoded);
    return path.isEmpty() ? QString() : cleanAbsolute(path);
}

// The local files that item and every item below it name.
QStringList filesOf(const StorableData& item)
{
    QStringList files;
    // The iterator takes a pointer to an item that may change, hence the cast; nothing is changed
    // here. A file that two items name is listed twice.
    for (DataIterator position(const_cast<StorableData*>(&item), DataIterator::ALL); position.isValid(); ++position) {
        if (!position.get())
            continue;
        for (const URI& uri : position->getUris()) {
            const QString file = localFileOf(uri);
            if (!file.isEmpty())
                files << file;
        }
    }
    return files;
}

// Whether two folders of places are one, by their paths or by what they
// were.
bool isSameFolder(const Folder& a, const Folder& b)
{
    return a.path == b.path || a.identity.isSame(b.identity);
}

// A binary data folder that may be a patient's, and what a read found of
// it.
struct Candidate
{
    Folder folder;
    // The files of the item it holds, by the paths that name it.
    std::map<QString, int> spellings;
    int held = 0;
};

// The path that names the files of candidate in the patient's file from now
// on: the one most of its files name it by already, where that leads to it
// without a link, so that every member who reads the patient reaches the
// new files as it reaches the others; among as many, and where there is none,
// the folder's own path with its links resolved.
QString spellingOf(const Candidate& candidate)
{
    const FolderIdentity& identity = candidate.folder.identity;
    const QString own = NamedRepositories::pathToName(candidate.folder.path, identity);
    QString best = own;
    int most = 0;
    for (const auto& [spelling, count] : candidate.spellings) {
        // On a tie the folder's own path wins: with 5 files under /mnt/a and 5 under /srv/a, the
        // latter is chosen if it is own, though the map gives /mnt/a first. Counts are compared
        // before the disk is asked.
        const bool better = count > most || (count == most && spelling == own);
        if (better && identity.isKnown() && spelling == QFileInfo(spelling).canonicalFilePath()
            && identity.compareWith(spelling) == Comparison::Same) {
            best = spelling;
            most = count;
        }
    }
    return best;
}

} // namespace

const QString& NamedRepositories::Set::folder(Repository repository) const
{
    switch (repository) {
    case Repository::Patients:
        break;
    case Repository::Configurations:
        return configurations;
    case Repository::BinaryData:
        return binaryData;
    }
    return patients;
}

NamedRepositories& NamedRepositories::instance()
{
    static NamedRepositories named;
    return named;
}

const QString& NamedRepositories::recordKey()
{
    static const QString key = QStringLiteral("Korvel/Application/RepositoryFoldersNamed");
    return key;
}

const QString& NamedRepositories::damagedRecordKey()
{
    static const QString key = QStringLiteral("Korvel/Application/RepositoryFoldersNamedDamaged");
    return key;
}

// Loads m_sets and m_recorded once, until forget asks for it again. Parts that can be read are
// kept even when others are damaged, and only the first damage found is reported.
void NamedRepositories::readRecord()
{
    if (m_recordRead)
        return;
    m_recordRead = true;
    m_sets.clear();
    m_recorded.clear();
    // Read without writing a default: no record is an empty one.
    if (!Settings::isKey(recordKey()))
        return;
    const QVariant value = Settings::get(recordKey(), QVariant());
    QString damage;
    QJsonParseError parsed{};
    const QJsonDocument document = value.type() == QVariant::String
                                       ? QJsonDocument::fromJson(value.toString().toUtf8(), &parsed)
                                       : QJsonDocument();
    if (value.type() != QVariant::String)
        damage = QStringLiteral("its value is no text");
    else if (parsed.error != QJsonParseError::NoError)
        damage = parsed.errorString();
    else if (!document.isObject())
        damage = QStringLiteral("it holds no record");
    const QJsonObject record = document.object();
    const QJsonValue named = record.value(namedKey);
    if (damage.isEmpty() && !named.isUndefined() && !named.isArray())
        damage = QStringLiteral("its sets are no list");
    for (const QJsonValue& each : named.toArray()) {
        const QJsonObject set = each.toObject();
        const bool texts = each.isObject()
                           && std::all_of(set.begin(), set.end(), [](const QJsonValue& field) { return field.isString(); });
        // One field that is no text drops the whole set, while a text that is no clean absolute
        // path only leaves that folder of the set empty.
        if (!texts) {
            if (damage.isEmpty())
                damage = QStringLiteral("a set of it is no set of folders");
            continue;
        }
        Set folders{recordedPath(set.value(patientsKey)), recordedPath(set.value(binaryDataKey)),
                    recordedPath(set.value(configurationsKey))};
        if (!folders.patients.isEmpty() || !folders.binaryData.isEmpty() || !folders.configurations.isEmpty())
            m_sets.push_back(folders);
    }
    const QJsonValue known = record.value(foldersKey);
    if (damage.isEmpty() && !known.isUndefined() && !known.isObject())
        damage = QStringLiteral("what its folders were is no list");
    const QJsonObject folders = known.toObject();
    for (auto folder = folders.begin(); folder != folders.end(); ++folder) {
        const FolderIdentity identity = FolderIdentity::fromText(folder.value().toString());
        if (!recordedPath(folder.key()).isEmpty() && identity.isKnown())
            m_recorded[folder.key()] = identity;
        else if (damage.isEmpty())
            damage = QStringLiteral("what the folder '%1' was cannot be read").arg(folder.key());
    }
    if (!damage.isEmpty())
        keepDamagedAside(value, damage);
}

// The record itself stays in its setting until writeRecord next runs, which replaces it with the
// parts that could be read; the copy has to be made before that.
void NamedRepositories::keepDamagedAside(const QVariant& value, const QString& damage)
{
    // Kept as it was, as a settings file that cannot be read is: the user
    // or a colleague may read what it named.
    Settings::set(damagedRecordKey(), value);
    const QString text =
        QStringLiteral("The record of the folders you named before (the setting \"%1\") could not be read: %2. "
                       "Its value was kept aside, as it was, in the setting \"%3\". The folders it named that the "
                       "settings do not name now are no longer known as your repository's: a patient's scans in an "
                       "earlier binary data folder now lie outside its repository for Export and Remove Patient. "
                       "To bring such a folder back, name it once in the settings editor (\"Naming an earlier "
                       "folder once\" in the user guide).")
            .arg(recordKey(), damage, damagedRecordKey());
    KRV_UWARNING << text;
    KRV_WARNING << text;
}

// Visits the sets from the newest to the oldest until visit returns false, so callers meet the
// folder named last first. visit must not add or remove sets, as that would spoil the iterators in
// use.
void NamedRepositories::walk(const std::function<bool(const Set& set)>& visit)
{
    readRecord();
    for (auto set = m_sets.rbegin(); set != m_sets.rend(); ++set) {
        if (!visit(*set))
            return;
    }
}

// Makes now the newest set without listing it twice: with A, B, C recorded, naming A gives B, C,
// A. It also records what this run knows of the three folders, and writes only if something
// changed.
void NamedRepositories::record(const Set& now)
{
    const QMutexLocker locker(&m_mutex);
    readRecord();
    const std::size_t before = m_sets.size();
    const auto same = std::find(m_sets.begin(), m_sets.end(), now);
    const bool last = same != m_sets.end() && same + 1 == m_sets.end();
    if (!last) {
        if (same != m_sets.end())
            m_sets.erase(same);
        m_sets.push_back(now);
        if (m_sets.size() > recordedSets) {
            // The oldest go; the set named now is the newest and stays.
            m_sets.erase(m_sets.begin(), m_sets.end() - recordedSets);
            if (!m_toldDropped) {
                m_toldDropped = true;
                KRV_INFO << "The record of the folders named (" << recordKey() << ") keeps the last "
                         << int(recordedSets) << " sets named; the oldest ones were dropped from it.";
            }
        }
    }
    bool changed = !last || m_sets.size() != before;
    for (const QString& folder : {now.patients, now.binaryData, now.configurations}) {
        const auto used = m_used.find(folder);
        if (folder.isEmpty() || used == m_used.end())
            continue;
        // Adds an empty identity when the folder has none recorded, to be filled in below. The
        // texts are compared since the text is what the settings keep.
        FolderIdentity& recorded = m_recorded[folder];
        if (recorded.toText() != used->second.toText()) {
            recorded = used->second;
            changed = true;
        }
    }
    if (changed)
        writeRecord();
}

// Drops each set whose patient folder is this one by path or by identity, along with the binary
// data and configuration folders that the set names.
void NamedRepositories::forgetPatientFolder(const Folder& folder)
{
    const QMutexLocker locker(&m_mutex);
    readRecord();
    const auto named = std::remove_if(m_sets.begin(), m_sets.end(), [this, &folder](const Set& set) {
        return !set.patients.isEmpty() && isFolder(set.patients, folder);
    });
    if (named == m_sets.end())
        return;
    m_sets.erase(named, m_sets.end());
    KRV_INFO << "The patient folder " << folder.path << " was said to be gone for good: the record of the folders "
             << "named (" << recordKey() << ") forgot every set that named it.";
    writeRecord();
}

// Callers hold the mutex and have read the record before, so that this does not overwrite sets
// that were not loaded yet.
void NamedRepositories::writeRecord()
{
    // What no set names any more is forgotten with it.
    for (auto folder = m_recorded.begin(); folder != m_recorded.end();) {
        bool named = false;
        walk([&folder, &named](const Set& set) {
            named = set.patients == folder->first || set.binaryData == folder->first
                    || set.configurations == folder->first;
            return !named;
        });
        folder = named ? std::next(folder) : m_recorded.erase(folder);
    }
    QJsonArray sets;
    for (const Set& set : m_sets)
        sets.append(QJsonObject{{patientsKey, set.patients}, {binaryDataKey, set.binaryData},
                                {configurationsKey, set.configurations}});
    QJsonObject folders;
    for (const auto& [folder, identity] : m_recorded)
        folders.insert(folder, identity.toText());
    const QJsonObject record{{namedKey, sets}, {foldersKey, folders}};
    Settings::set(recordKey(), QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
}

FolderIdentity NamedRepositories::usedAs(const QString& folder)
{
    const QMutexLocker locker(&m_mutex);
    const auto used = m_used.find(folder);
    return used == m_used.end() ? FolderIdentity() : used->second;
}

void NamedRepositories::setUsedAs(const QString& folder, const FolderIdentity& identity)
{
    const QMutexLocker locker(&m_mutex);
    m_used[folder] = identity;
}

// What this run found goes before the record, even where it is an unknown identity; the record
// answers only for a folder with no entry in m_used.
FolderIdentity NamedRepositories::knownAs(const QString& folder)
{
    const QMutexLocker locker(&m_mutex);
    const auto used = m_used.find(folder);
    if (used != m_used.end())
        return used->second;
    readRecord();
    const auto recorded = m_recorded.find(folder);
    return recorded == m_recorded.end() ? FolderIdentity() : recorded->second;
}

QStringList NamedRepositories::namesOf(const FolderIdentity& identity)
{
    QStringList names;
    if (!identity.isKnown())
        return names;
    // knownAs, called below, locks the mutex again, so it has to be one that the same thread may
    // lock twice.
    const QMutexLocker locker(&m_mutex);
    readRecord();
    for (const std::map<QString, FolderIdentity>* known : {&m_used, &m_recorded}) {
        for (const auto& [folder, was] : *known) {
            // Asks knownAs rather than the map's own entry: a recorded path that this run knows as
            // a different folder is left out.
            if (!names.contains(folder) && knownAs(folder).isSame(identity))
                names << folder;
        }
    }
    return names;
}

// Clears what this run found at once, but leaves the sets and recorded identities in place until
// the next readRecord replaces them.
void NamedRepositories::forget()
{
    const QMutexLocker locker(&m_mutex);
    m_used.clear();
    m_recordRead = false;
}

Folder NamedRepositories::known(Part part, const QString& path)
{
    return {part, path, knownAs(path)};
}

bool NamedRepositories::isFolder(const QString& path, const Folder& folder)
{
    return path == folder.path || knownAs(path).isSame(folder.identity);
}

// Newest first and without repeats. With the sets (P, B1), (P, B2) and (Q, B3), from old to new,
// asking for P gives B2, then B1. Callers take the front as the folder named last with P.
std::vector<Folder> NamedRepositories::binaryDataNamedWith(const Folder& patients)
{
    std::vector<Folder> folders;
    walk([&](const Set& set) {
        if (set.binaryData.isEmpty() || set.patients.isEmpty() || !isFolder(set.patients, patients))
            return true;
        const bool listed = std::any_of(folders.begin(), folders.end(),
                                        [&](const Folder& folder) { return isFolder(set.binaryData, folder); });
        if (!listed)
            folders.push_back(known(Part::BinaryData, set.binaryData));
        return true;
    });
    return folders;
}

// Goes through the sets from the newest and, within a set, in the order of repositories. Without a
// match the result is empty and repository is left untouched.
QString NamedRepositories::findNamed(const std::function<bool(const QString&)>& matches, Repository* repository)
{
    QString found;
    walk([&](const Set& set) {
        for (const Repository kind : repositories) {
            const QString& named = set.folder(kind);
            if (!named.isEmpty() && matches(named)) {
                *repository = kind;
                found = named;
                return false;
            }
        }
        return true;
    });
    return found;
}

RepositoryPlace NamedRepositories::treeOf(Repository repository, const QString& folder)
{
    return RepositoryPlace(repository, known(Part::Tree, folder), {});
}

RepositoryPlace NamedRepositories::placeOfFile(const QString& path)
{
    return placeOfFolder(QFileInfo(path).absolutePath());
}

// Compares the path with the folders named now, then with those named before, and only then opens
// the folder to compare identities. A match by identity gives the place under the name the
// repository has for it, not under the path asked for.
RepositoryPlace NamedRepositories::placeOfFolder(const QString& path)
{
    const QString folder = cleanAbsolute(path);
    NamedRepositories& named = instance();
    for (const Repository repository : repositories) {
        if (folder == RepositoryFolders::namedFolder(repository))
            return named.treeOf(repository, folder);
    }
    const QMutexLocker locker(&named.m_mutex);
    Repository kind = Repository::Patients;
    // Named before, whatever has its name now: its work says what became of
    // it where it went.
    if (!named.findNamed([&folder](const QString& each) { return each == folder; }, &kind).isEmpty())
        return named.treeOf(kind, folder);
    // By another name (a link, a bind mount): known by what it is.
    const OpenFolder opened = OpenFolder::openChosen(folder);
    // opened stays open to the end, so each comparison below is made with the same folder even if
    // its name changes meanwhile.
    if (!opened.isOpen())
        return {};
    for (const Repository repository : repositories) {
        const QString now = RepositoryFolders::namedFolder(repository);
        if (now.isEmpty())
            continue;
        const FolderIdentity known = named.knownAs(now);
        // An identity already known goes before a fresh look at the disk, so that another folder
        // put under the name is not taken for it.
        const FolderIdentity identity = known.isKnown() ? known : FolderIdentity::of(now);
        if (identity.compareWithOpen(opened.descriptor()) == Comparison::Same)
            return named.treeOf(repository, now);
    }
    const QString before = named.findNamed(
        [&named, &opened](const QString& each) {
            // An earlier folder counts only by an identity already known: asking the disk for one
            // would give that of whatever has the name today.
            const FolderIdentity identity = named.knownAs(each);
            return identity.isKnown() && identity.compareWithOpen(opened.descriptor()) == Comparison::Same;
        },
        &kind);
    return before.isEmpty() ? RepositoryPlace() : named.treeOf(kind, before);
}

// Completes a patient's place with binary data folders: first those the item already had, if it is
// read again from the same patient folder, then the candidates that hold its files, the fullest
// first. A place of another repository comes back as it is.
RepositoryPlace NamedRepositories::placeOfRead(const RepositoryPlace& read, const StorableData& item)
{
    if (!read.isValid() || read.repository() != Repository::Patients)
        return read;
    NamedRepositories& named = instance();
    const Folder tree = read.folders().front();
    const RepositoryPlace& before = item.place();
    std::vector<Candidate> candidates;
    std::vector<QStringList> names;
    bool again = false;
    {
        // Held only while the names are copied out: the folder and file checks below work on the
        // copies, so slow storage does not keep other threads waiting.
        const QMutexLocker locker(&named.m_mutex);
        // Read again from where it lives: the folders it had, as they were.
        again = before.isValid() && isSameFolder(before.folders().front(), tree);
        for (Folder& folder : named.binaryDataNamedWith(tree)) {
            // Taken before folder is moved from on the next line; names[i] belongs to
            // candidates[i].
            names.push_back(named.namesOf(folder.identity));
            candidates.push_back({std::move(folder), {}, 0});
        }
    }

    // Which of them hold its files, each looked at once: a folder that is
    // not what it was holds them by its names, and then says it went.
    HoldingFolders holding;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Folder& folder = candidates[i].folder;
        const OpenFolder opened = OpenFolder::openChosen(folder.path);
        // A folder of unknown identity is accepted if it opens. With a known one the opened folder
        // must be the same, else -1 is handed on in place of a descriptor.
        const bool there = opened.isOpen()
                           && (!folder.identity.isKnown()
                               || folder.identity.compareWithOpen(opened.descriptor()) == Comparison::Same);
        holding.add(folder.path, there ? opened.descriptor() : -1);
        for (const QString& name : names[i])
            holding.addName(int(i), name);
    }
    for (const QString& file : filesOf(item)) {
        const HoldingFolders::Held held = holding.holding(file);
        if (!held.isHeld())
            continue;
        // held.folder is used as an index into candidates, so the loop above has to add every
        // candidate, in order; leaving one out would credit files to the wrong folder.
        Candidate& candidate = candidates[std::size_t(held.folder)];
        ++candidate.held;
        ++candidate.spellings[held.spelling];
    }
    // The one holding most first; among equals the one named last.
    std::vector<const Candidate*> holdingFiles;
    for (const Candidate& candidate : candidates) {
        if (candidate.held > 0)
            holdingFiles.push_back(&candidate);
    }
    // Stable, since candidates come newest first: counts of 3, 7 and 3 give the 7, then the newer
    // 3, then the older.
    std::stable_sort(holdingFiles.begin(), holdingFiles.end(),
                     [](const Candidate* a, const Candidate* b) { return a->held > b->held; });

    std::vector<Folder> binary = again ? before.binaryData() : std::vector<Folder>();
    const auto add = [&](const Candidate& candidate) {
        const bool has = std::any_of(binary.begin(), binary.end(),
                                     [&](const Folder& folder) { return isSameFolder(candidate.folder, folder); });
        if (!has)
            binary.push_back({Part::BinaryData, spellingOf(candidate), candidate.folder.identity});
    };
    for (const Candidate* candidate : holdingFiles)
        add(*candidate);
    // No file of it in one yet: its first file goes into the folder named
    // with its patient folder last.
    if (binary.empty() && !candidates.empty())
        add(candidates.front());
    const Folder patients{Part::Tree, pathToName(tree.path, tree.identity), tree.identity};
    return RepositoryPlace(Repository::Patients, patients, std::move(binary));
}

// The place passed on is the item's own, so placeOfRead takes this for a reading again and keeps
// the binary data folders already listed, in front. Stored file and content are handed back as
// they were; only the place changes.
void NamedRepositories::takeNamed(StorableData& item)
{
    const RepositoryPlace read = item.place();
    if (!read.isValid() || read.repository() != Repository::Patients)
        return;
    item.setStored(item.storedFile(), item.storedContent(), placeOfRead(read, item));
}

// The folder named now starts the list of those seen, so it is not among the places returned. With
// P1, P2 and P3 named in that order and P3 in use, the result is P2, then P1.
std::vector<RepositoryPlace> NamedRepositories::placesNamedBefore(Repository repository)
{
    NamedRepositories& named = instance();
    const QMutexLocker locker(&named.m_mutex);
    const QString now = RepositoryFolders::namedFolder(repository);
    std::vector<Folder> listed;
    if (!now.isEmpty())
        listed.push_back(named.known(Part::Tree, now));
    std::vector<RepositoryPlace> places;
    named.walk([&](const Set& set) {
        const QString& folder = set.folder(repository);
        const bool seen = std::any_of(listed.begin(), listed.end(),
                                      [&](const Folder& each) { return named.isFolder(folder, each); });
        if (folder.isEmpty() || seen)
            return true;
        listed.push_back(named.known(Part::Tree, folder));
        // A patient folder with the binary data folder named with it last.
        std::vector<Folder> binary;
        if (repository == Repository::Patients) {
            const std::vector<Folder> with = named.binaryDataNamedWith(listed.back());
            if (!with.empty())
                binary.push_back(with.front());
        }
        places.emplace_back(repository, listed.back(), std::move(binary));
        return true;
    });
    return places;
}

// Finds the other patient folders that were named with one of the place's binary data folders;
// place itself comes first. For P1 with B and the sets (P1, B), (P2, B) and (P3, C), the result is
// P1, then P2.
std::vector<RepositoryPlace> NamedRepositories::placesSharing(const RepositoryPlace& place)
{
    std::vector<RepositoryPlace> places;
    if (!place.isValid())
        return places;
    places.push_back(place);
    NamedRepositories& named = instance();
    const QMutexLocker locker(&named.m_mutex);
    std::vector<Folder> asked{place.folders().front()};
    for (const Folder& binary : place.binaryData()) {
        named.walk([&](const Set& set) {
            if (set.patients.isEmpty() || set.binaryData.isEmpty() || !named.isFolder(set.binaryData, binary))
                return true;
            // A patient folder that shares two of the binary data folders is listed once, with the
            // first of them found.
            const bool seen = std::any_of(asked.begin(), asked.end(),
                                          [&](const Folder& each) { return named.isFolder(set.patients, each); });
            if (!seen) {
                asked.push_back(named.known(Part::Tree, set.patients));
                places.emplace_back(Repository::Patients, asked.back(), std::vector<Folder>{binary});
            }
            return true;
        });
    }
    return places;
}

// Resolves links only when both paths lead to the folder meant: /lab/scans linked to
// /mnt/share/scans gives the latter. A path that does not exist resolves to an empty string and
// comes back unchanged, as does one whose identity cannot be told.
QString NamedRepositories::pathToName(const QString& path, const FolderIdentity& identity)
{
    if (path.isEmpty())
        return path;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty() || resolved == path)
        return path;
    // Only where the path resolved leads to the folder that path names: a
    // folder that went, or one that another took the name of, keeps the
    // path it had.
    const FolderIdentity folder = identity.isKnown() ? identity : FolderIdentity::of(path);
    return folder.isKnown() && folder.compareWith(path) == Comparison::Same
                   && folder.compareWith(resolved) == Comparison::Same
               ? resolved
               : path;
}

} // namespace krv
