#pragma once

#include "krvModulesExport.h"

#include <QPersistentModelIndex>
#include <QTableView>

// The patient table's view: one row chosen at most, and chosen only by the
// user. The view reports the user's choice (rowChosen) and leaves what it
// means to whoever listens; a row made current otherwise (the focus coming
// back to the table with none current, a refresh, a sort, the program
// showing the open patient's row) is no choice and reported as none.
//
// The user chooses a row by pressing a mouse button on it, by ending a drag
// on another row than the press, by a key that moves the current row there
// or selects it (the arrows, Home, End, Page Up and Down, a typed name,
// Space), and by activating it (Return, a double click). A press on the row
// chosen already, or its activation, is reported too: the user asks for it
// again. Nothing the user does unselects the chosen row: a toggle (Ctrl
// with a click or Space) on it leaves it chosen.
//
// The signal comes from within the view's own event handlers: a listener
// that opens a modal dialog should do so once the event is over, not
// inside them, since the view may be deleted while the dialog runs.
class KRV_MODULES_EXPORT QtPatientTableView : public QTableView
{
    Q_OBJECT

public:
    explicit QtPatientTableView(QWidget* parent = nullptr);

signals:
    // index is the current index of the row the user chose.
    void rowChosen(const QModelIndex& index);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The row current and whether it is selected.
    struct Choice
    {
        QPersistentModelIndex current;
        bool selected = false;
    };
    Choice choice() const;

    // The row the press of the ongoing mouse gesture chose; invalid when no
    // press on a row began it.
    QPersistentModelIndex m_pressed;
};
