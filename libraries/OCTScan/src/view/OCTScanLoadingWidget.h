#pragma once

#include "DataLoadingWidgets/QtDataLoadingWidget.h"

// The loading widget of OCT scan items: the user picks the XML file of a
// device export and, on OK, one of its series; the export is copied into a
// new folder "HRA_XML_<time>_<n>" of the binary-data repository and the item
// is given the URIs from which the decoder reads it later ("OCTScanURI" and
// one "SliceImage<i>" per image file). Nothing is decoded here.
//
// The export is outside input: the folder of the XML file the user chose is
// opened once, at OK, without following a link put in its place since the
// file dialog, and the XML file and every file it names are opened from that
// folder's descriptor, never through a link. A scan always names its copy,
// never the export where it was chosen: a localizer image that cannot be
// copied is left out (the user is told which and why), any other image that
// cannot be copied (missing, a link, a folder, a reference that names no
// file in the folder) refuses the scan, and nothing of it is copied.
//
// The copies are staged in the patient's own repository and put in place
// before the scan is added (RepositoryStaging::placeCopies); they wait there
// for the patient's store while the program runs. Should the patient not be
// stored with the scan (the change is dropped, the program ends), the next
// start removes the copies that no stored patient names.
class OCTScanLoadingWidget : public QtDataLoadingWidget
{
    Q_OBJECT

public:
    OCTScanLoadingWidget(Data* data, const QString& caption, QWidget* parent = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());
    ~OCTScanLoadingWidget() override;

    // Imports the listed export; false (the dialog stays open) when there
    // is not exactly one file, the file cannot be read as an export XML
    // (krv::oct::ExportXmlFile) or offers no series, the user chose no
    // series, the application's current study holds the chosen series
    // already, a file could not be copied or a URI could not be set. Each
    // of these but a cancelled or empty choice is explained to the user in
    // a message box, and none of them leaves a copy behind (but the last,
    // whose copies the next start removes).
    bool ok() override;

protected:
    // "XML files (*.xml)".
    QString getFilter() override;
};
