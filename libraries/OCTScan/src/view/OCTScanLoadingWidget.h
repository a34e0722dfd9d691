#pragma once

#include "DataLoadingWidgets/QtDataLoadingWidget.h"

// The loading widget of OCT scan items: the user picks the XML file of a
// device export and, on OK, one of its series; the export is copied into a
// new folder "HRA_XML_<time>_<n>" of the binary-data repository and the item
// is given the URIs from which the decoder reads it later ("OCTScanURI" and
// one "SliceImage<i>" per image file). Nothing is decoded here.
//
// The export is outside input: only image files that really lie in the
// export's folder are copied; any other reference is named to the user on
// "UWARNING" and left out. A scan always names its copy, never the export
// where it was chosen: a missing localizer image is left out (the user is
// told), any other file that cannot be copied refuses the scan.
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
    // a message box, and none of them leaves a copy behind.
    bool ok() override;

protected:
    // "XML files (*.xml)".
    QString getFilter() override;
};
