#pragma once

#include "ScanStudy.h"

#include "SyntheticExport.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

class AppBase;
class QPushButton;
class QWidget;

namespace krv::oct::test {

// The program as main builds it, its window shown, with a current patient
// (stored in the repository, as after a restart) whose study holds a
// generated macular scan "macula" and its segmentation "Segment_1". By
// default the scan is a small volume and the segmentation has a flat boundary
// for every layer that any protocol makes, so that every layer check box is
// there.
class ProgramTabs : public ::testing::Test
{
protected:
    enum class Layers { Every, None };

    ProgramTabs();
    ProgramTabs(Layers layers, const krv::test::ExportShape& shape);
    ~ProgramTabs() override;

    // Opens the tab as a user does, by its tab; an OCT tab is then made to
    // show the scan and the segmentation, chosen in its control panel.
    void openTab(const QString& name);
    // The main widget of the open tab; null for the patient manager, which
    // shows the control list's window and the context area instead.
    QWidget* mainWidget() const;
    // What the open tab shows: its main widget, or the window's area that
    // holds the control list's window and the context area.
    QWidget& shownWidget() const;
    QWidget& window() const;

    // The tabs in the order the program shows them.
    static const QStringList tabNames;
    static const QStringList octTabNames;

    std::ostringstream trace;
    std::unique_ptr<AppBase> application;
    ScanStudy study;
};

// The same with a scan of 97 B-scans, without layers: its export, 99 files
// (the XML file, the localizer and the B-scans), lies in a folder of the
// test's own, outside the repository.
class ProgramWithAScanOfManyFiles : public ProgramTabs
{
protected:
    ProgramWithAScanOfManyFiles();

    // The folder of the scan's export.
    QString exportFolder() const;
    // The patient manager's button Remove Patient, on the screen; null
    // when it is not.
    QPushButton* removePatientButton() const;

    static constexpr int bScans = 97;
};

} // namespace krv::oct::test
