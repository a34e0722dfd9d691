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

// Compares the patient table's list of patients with the repository and
// announces modelChanged() on the first difference: another patient file,
// one more or one less, or a changed head record. It runs in the GUI
// thread, like the repository manager, settings and logger that it uses.
class KRV_MODULES_EXPORT QtPatientModelUpdateCheck : public QObject
{
    Q_OBJECT

public:
    using Entry = std::pair<krv::URI, MetaInformation>;
    using List = std::vector<Entry>;

    explicit QtPatientModelUpdateCheck(QObject* parent = nullptr);
    ~QtPatientModelUpdateCheck() override;

    // The list to compare with, which the caller keeps alive; null for none.
    void setModel(const List* list);
    // While held, check() does nothing.
    void setHoldFlag(bool hold);
    bool isHeld() const { return m_hold; }

    // Lists the repository and compares. A repository that cannot be
    // listed is reported to the user once, until a listing succeeds again.
    void check();

    // What the patient table and this check say when the repository cannot
    // be listed, in words without the program's class names: to the user,
    // unless its folder cannot be used (DataTreeIO::folderUnusableError),
    // which was told once where it was found, and to the log.
    static void reportReadError(const CaError& error);

signals:
    void modelChanged();

private:
    // A head record as read, with the size and time of change of its file
    // then: a file that still has both need not be read again, so that a
    // check of a large repository costs a listing and little more.
    struct Head
    {
        qint64 size = -1;
        QDateTime modified;
        MetaInformation meta;
    };

    bool differs(const std::vector<krv::URI>& listed);
    // The head of the file as read now; the one shown when it cannot be read.
    const MetaInformation& head(const krv::URI& uri, const MetaInformation& shown, std::map<QString, Head>& heads);

    const List* m_list = nullptr;
    // By file path, the files of the last listing only.
    std::map<QString, Head> m_heads;
    bool m_reportReadError = true;
    bool m_hold = false;
};
