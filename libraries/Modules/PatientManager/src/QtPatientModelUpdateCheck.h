#pragma once

#include "Base/CaError.h"
#include "Base/URI.h"
#include "Data/MetaInformation.h"
#include "krvModulesExport.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <map>
#include <utility>
#include <vector>

namespace krv {
class PatientListing;
}

// Compares the patient table's list of patients with the repository and
// announces modelChanged() on the first difference: another patient file,
// one more or one less, a changed head record, or a file that can be read
// now or no longer. It runs in the GUI thread, like the repository manager,
// settings and logger that it uses.
class KRV_MODULES_EXPORT QtPatientModelUpdateCheck : public QObject
{
    Q_OBJECT

public:
    using Entry = std::pair<krv::URI, MetaInformation>;
    using List = std::vector<Entry>;

    // What a look at a file tells of it without reading it: a file with the
    // same stamp holds what it held, and can be read or not as it could
    // (its time of change moves with its modes and owner too). Another file
    // put under the name (renamed over it) has another device or inode,
    // also where it was made in the same millisecond as the one before.
    struct Stamp
    {
        // -1 where the look found no file: see missing.
        qint64 size = -1;
        QDateTime modified;
        QDateTime changed;
        quint64 device = 0;
        quint64 inode = 0;
        // Nothing has the name, or a folder on its path is gone; not so
        // for a name that could not be looked at (a folder this user may
        // not search).
        bool missing = false;

        static Stamp of(const QString& path);
        // The stamp of file, one of listing's files, looked at in the folder
        // that the listing compared.
        static Stamp ofEntry(const krv::PatientListing& listing, const krv::URI& file);
        bool operator==(const Stamp& other) const;
        bool operator!=(const Stamp& other) const { return !(*this == other); }
    };

    // A listed file that cannot be read: why, in plain words without its
    // path, and its stamp when that was found.
    struct Unreadable
    {
        QString reason;
        Stamp stamp;
    };
    // By the file's path.
    using UnreadableFiles = std::map<QString, Unreadable>;

    explicit QtPatientModelUpdateCheck(QObject* parent = nullptr);
    ~QtPatientModelUpdateCheck() override;

    // The list to compare with and the files of it that the table shows as
    // unreadable, which the caller keeps alive; null for none.
    void setModel(const List* list, const UnreadableFiles* unreadable = nullptr);
    // While held, check() does nothing.
    void setHoldFlag(bool hold);
    bool isHeld() const { return m_hold; }

    // Lists the repository and compares. A repository that cannot be
    // listed is reported to the user once, until a listing succeeds again.
    void check();

    // The listing of the repository failed, here or in the patient table's
    // reading: reported as check reports it, once for both, until a
    // listing succeeds again (listed).
    void listingFailed(const CaError& error);
    void listed();

    // What the patient table and this check say when the repository cannot
    // be listed, in words without the program's class names: to the user,
    // unless its folder cannot be used (DataTreeIO::folderUnusableError),
    // which was told once where it was found, and to the log.
    static void reportReadError(const CaError& error);

signals:
    void modelChanged();

private:
    // A head record as read, with the stamp of its file then: a file that
    // still has it need not be read again, so that a check of a large
    // repository costs a listing and little more.
    struct Head
    {
        Stamp stamp;
        MetaInformation meta;
    };

    // Each file looked at and read through the folder that listing
    // compared.
    bool differs(const krv::PatientListing& listing);
    // Whether the table's entry still shows the file as it is.
    bool shows(const Entry& entry, std::map<QString, Head>& heads, const krv::PatientListing& listing);
    // The head of the file as read now; null when it cannot be read.
    const MetaInformation* head(const krv::URI& uri, std::map<QString, Head>& heads,
                                const krv::PatientListing& listing);

    const List* m_list = nullptr;
    const UnreadableFiles* m_unreadable = nullptr;
    // By file path, the files of the last listing only.
    std::map<QString, Head> m_heads;
    bool m_reportReadError = true;
    bool m_hold = false;
};
