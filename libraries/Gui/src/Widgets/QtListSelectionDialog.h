#pragma once

#include "krvGuiExport.h"

#include <QDialog>
#include <QStringList>

class QListWidget;
class QVBoxLayout;

// Picks one string of a list: Ok accepts the dialog, Cancel rejects it, and
// the caller reads the chosen row.
class KRV_GUI_EXPORT QtListSelectionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QtListSelectionDialog(QWidget* parent = nullptr);
    ~QtListSelectionDialog() override;

public slots:
    // Replaces the rows; the first becomes current.
    void setList(const QStringList& content);
    // A negative index leaves no row current; one past the rows is ignored.
    void setSelected(int index);
    // The current row, -1 when none.
    int selectedIndex();
    // Shows the widget above the list, to say what the choice is for (whom
    // the chosen kind of item is added to); the dialog takes it into its
    // tree.
    void setHeader(QWidget* header);

private:
    QVBoxLayout* m_layout;
    QListWidget* m_list;
};
