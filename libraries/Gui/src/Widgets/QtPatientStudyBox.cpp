/*
 * Lays out captions and values as rows of a grid, read once from the patient without attaching to
 * its changes.
 */
#include "Widgets/QtPatientStudyBox.h"

#include "Data/Patient.h"
#include "Widgets/InfoRow.h"

#include <QGridLayout>
#include <QLabel>

QtPatientStudyBox::QtPatientStudyBox(const QString& title, const Patient& patient, const QString& study,
                                     QWidget* parent)
    : QGroupBox(title, parent)
{
    auto* grid = new QGridLayout(this);
    krv::addInfoRow(grid, 0, tr("<b>Patient:</b>")).value->setText(patient.getName());
    krv::addInfoRow(grid, 1, tr("<b>Patient Id:</b>")).value->setText(patient.getCisId());
    // The study is the last row, so leaving it out makes no gap and shows no caption without a
    // value.
    if (!study.isEmpty())
        krv::addInfoRow(grid, 2, tr("<b>Study:</b>")).value->setText(study);
    // The values take the room beside the captions.
    grid->setColumnStretch(1, 1);
}

QtPatientStudyBox::~QtPatientStudyBox() = default;
