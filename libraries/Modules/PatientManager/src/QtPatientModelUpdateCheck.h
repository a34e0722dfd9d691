#pragma once

#include "Base/URI.h"
#include "Data/MetaInformation.h"
#include "krvModulesExport.h"

#include <QObject>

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

signals:
    void modelChanged();

private:
    bool differs(const std::vector<krv::URI>& listed) const;

    const List* m_list = nullptr;
    bool m_reportReadError = true;
    bool m_hold = false;
};
