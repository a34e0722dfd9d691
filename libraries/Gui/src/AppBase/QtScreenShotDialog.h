#pragma once

#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QDialog>
#include <QPixmap>

class QLabel;
class QPushButton;

// Takes a picture of a window, shows it at half size and, on "Save", keeps
// it as a screenshot item under the receiving item (the current patient)
// and as a PNG file in the screenshot folder. Without a receiving item
// there is nothing to keep it under, and "Save" is disabled.
class KRV_GUI_EXPORT QtScreenShotDialog : public QDialog
{
    Q_OBJECT

public:
    QtScreenShotDialog(Data* data, QWidget* parent = nullptr);
    ~QtScreenShotDialog() override;

    // Renders the whole widget (with this dialog out of the picture), shows
    // the preview and runs the dialog modally; returns when it is closed.
    // Nothing happens without a widget.
    void grab(QWidget* widget);

protected slots:
    void accept() override;

private:
    // "Screenshot_" + the current patient's name made fit for an id and a
    // file name + "_" + the time, numbered on when an item under the
    // receiving item or a file in the screenshot folder has it already.
    QString freeScreenShotName() const;
    // Writes the picture as name into the screenshot folder and tells the
    // user, in one box, that the patient does not keep it, and why, and
    // where it was saved or why it was not.
    void saveNotKept(const QString& name, const QString& reason) const;

    DataPointer<Data> m_data;
    QPixmap m_screenShot;
    QLabel* m_preview;
    QPushButton* m_save;
};
