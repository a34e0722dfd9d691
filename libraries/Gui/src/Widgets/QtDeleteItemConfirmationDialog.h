#pragma once

#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QDialog>

#include <string>

// Asks before a patient, a study or another data item is deleted, showing
// what would go: the patient's or study's panel, or the item's id and type.
// The caller runs it modally and deletes the item itself when it is
// accepted. It is a window of its own: the parent is not used.
class KRV_GUI_EXPORT QtDeleteItemConfirmationDialog : public QDialog
{
    Q_OBJECT

public:
    // id is the item's id under its parent: the study's name, or the id
    // shown for another item.
    QtDeleteItemConfirmationDialog(DataPointer<Data> item, const std::string& id, QWidget* parent);
    ~QtDeleteItemConfirmationDialog() override;
};
