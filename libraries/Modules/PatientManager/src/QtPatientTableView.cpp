#include "QtPatientTableView.h"

#include <QMouseEvent>

#include <utility>

QtPatientTableView::QtPatientTableView(QWidget* parent)
    : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Return, or a double click, asks for the row again.
    connect(this, &QAbstractItemView::activated, this, &QtPatientTableView::rowChosen);
}

QItemSelectionModel::SelectionFlags QtPatientTableView::selectionCommand(const QModelIndex& index,
                                                                         const QEvent* event) const
{
    const QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
    // Ctrl with a click or Space unselects the chosen row in a table of
    // single rows; the patient it stands for stays open all the same.
    if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
        return QItemSelectionModel::NoUpdate;
    return command;
}

void QtPatientTableView::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
    const QModelIndex current = currentIndex();
    const bool onCurrent = current.isValid() && indexAt(event->pos()) == current;
    m_pressed = onCurrent ? QPersistentModelIndex(current) : QPersistentModelIndex();
    if (onCurrent)
        emit rowChosen(current);
}

void QtPatientTableView::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    const QPersistentModelIndex pressed = std::exchange(m_pressed, QPersistentModelIndex());
    // A drag that ended on another row than the press chose that row.
    const Choice now = choice();
    if (pressed.isValid() && now.selected && now.current.row() != pressed.row())
        emit rowChosen(now.current);
}

void QtPatientTableView::keyPressEvent(QKeyEvent* event)
{
    const Choice before = choice();
    QTableView::keyPressEvent(event);
    const Choice now = choice();
    // A move within the row (Left, Right) chooses nothing new.
    if (now.selected && (now.current.row() != before.current.row() || !before.selected))
        emit rowChosen(now.current);
}

QtPatientTableView::Choice QtPatientTableView::choice() const
{
    Choice choice;
    choice.current = currentIndex();
    const QItemSelectionModel* selection = selectionModel();
    choice.selected = choice.current.isValid() && selection && selection->isSelected(choice.current);
    return choice;
}
