#pragma once

#include "krvGuiExport.h"

#include <QGroupBox>

class Patient;

// A titled box that names a patient (name and id) and, where given, one of
// its studies: whom a dialog adds an item or a study to, or takes one from,
// so that the user sees whose data the answer changes. The texts are taken
// when the box is made; a long name is shown cut, whole in its tool tip,
// and widens nothing.
class KRV_GUI_EXPORT QtPatientStudyBox : public QGroupBox
{
    Q_OBJECT

public:
    // An empty study leaves the study's row out.
    QtPatientStudyBox(const QString& title, const Patient& patient, const QString& study,
                      QWidget* parent = nullptr);
    ~QtPatientStudyBox() override;
};
