#pragma once

#include "Base/CaSubject.h"
#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <set>
#include <string>
#include <utility>
#include <vector>

class Data;
class QDialogButtonBox;
class QListWidget;
class QListWidgetItem;
class Study;

// The data items of the application's current study, filtered by class,
// for the user to pick one or several. The list follows the current study
// and the study's content by itself. With no current study it is empty.
// Return and Enter on the highlighted row count as a double click on it.
class KRV_GUI_EXPORT QtDataSelectionList : public QWidget, public CaSubject
{
    Q_OBJECT

public:
    // Of a fixed type: other values are valid and pass nothing or change
    // nothing.
    enum FilterType : int { ClassIdFilter = 0, IsAFilter = 1 };
    enum SelectionMode : int { SingleSelection = 0, MultiSelection = 1, ExtendedSelection = 2, NoSelection = 3 };

    explicit QtDataSelectionList(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // buttons: 0 none, 1 Ok, 2 Cancel, 3 Ok and Cancel; the owner connects
    // them.
    QtDataSelectionList(int buttons, QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtDataSelectionList() override;

    // An item is listed when it passes at least one filter; without filters
    // nothing is listed.
    virtual void addFilter(const std::string& classId, FilterType type);
    virtual void removeFilter(const std::string& classId, FilterType type);
    // A mode outside the enumeration is kept but changes nothing.
    virtual void setSelectionMode(SelectionMode mode);
    SelectionMode selectionMode() const { return m_selectionMode; }
    // The item of the first selected row; null when nothing is selected.
    virtual Data* getSelection();
    // Appends the items of the selected rows.
    virtual void getSelection(std::vector<Data*>& items);

    void includeProcessData(bool include);
    void autoSelectFirst(bool select);
    void setItemFont(const QFont& font);
    void clearSelection();
    // Makes the row of item current; nothing when no row shows it.
    void setSelected(Data* item);

    QListWidget* listWidget() const { return m_list; }
    // Null when built without buttons.
    QDialogButtonBox* buttonBox() const { return m_buttons; }

signals:
    void selectionChanged();
    void selectionChanged(Data* item);
    void selectionDoubleClicked(QListWidgetItem* row);
    void selectionDoubleClicked(Data* item);

protected:
    virtual bool filterPass(Data* item);
    // Subject callbacks; the arguments are not used.
    virtual void updateList(CaSubject* subject = nullptr, void* data = nullptr, const char* event = nullptr,
                            void* userData = nullptr);
    virtual void updateCurrentStudy(CaSubject* subject = nullptr, void* data = nullptr,
                                    const char* event = nullptr, void* userData = nullptr);

private slots:
    void onSelectionChanged();
    void onSelectionDoubleClicked(QListWidgetItem* row);

private:
    void build(int buttons);
    void releaseStudy();
    void clearRows();
    // Null for no row, or for an item that is gone.
    Data* itemOf(QListWidgetItem* row) const;

    SelectionMode m_selectionMode = MultiSelection;
    QListWidget* m_list = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    // The item of each row, by row. Kept by row rather than by the row's
    // text: ids need not be unique in a study. An item removed from the
    // study without notice may be deleted; its guarded pointer reads null.
    std::vector<QPointer<Data>> m_rows;
    std::set<std::pair<std::string, FilterType>> m_filters;
    DataPointer<Study> m_study;
    bool m_includeProcessData = false;
    QFont m_itemFont;
    bool m_autoSelectFirst = false;
};
