#pragma once

#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QDialog>

#include <string>

class Patient;
class QVBoxLayout;

// Asks before a patient, a study or another data item is deleted, showing
// what would go: the patient's or study's panel, or the item's id and type,
// and for a study or an item of a patient whom it is taken from. The caller
// runs it modally and deletes the item itself when it is accepted. It is a
// window of its own: the parent is not used.
class KRV_GUI_EXPORT QtDeleteItemConfirmationDialog : public QDialog
{
    Q_OBJECT

public:
    // id is the item's id under its parent: the study's name, or the id
    // shown for another item.
    QtDeleteItemConfirmationDialog(DataPointer<Data> item, const std::string& id, QWidget* parent);
    // A study or an item of the patient, taken from the study of that name
    // (none for a study, or for an item of the patient's own): both are
    // named below the item.
    QtDeleteItemConfirmationDialog(DataPointer<Data> item, const std::string& id, const Patient& patient,
                                   const QString& study);
    ~QtDeleteItemConfirmationDialog() override;

private:
    // The question about the item and its panel; the buttons come last.
    void askAbout(const DataPointer<Data>& item, const std::string& id);
    void addButtons();

    QVBoxLayout* m_layout;
};
