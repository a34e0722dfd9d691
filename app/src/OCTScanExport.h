#pragma once

#include "ExportStaging.h"

#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace krv::oct {

// Writes a scan and its segmentation into a folder that the user picks, as
// MetaImage volumes ("oct.mha", "segmentation.mha"), layer positions and
// layer thickness as CSV, and layers as raw 16-bit files, through the
// exporters of OCTScanUtils.
//
// The files are first written into a hidden folder inside the chosen one and
// moved into place only afterwards: so the export knows which files it
// brings before it touches any, and a file of the same name that is already
// there is replaced only when the user agrees to it (No, the default, writes
// nothing). A name held by a link counts as there, also when the link leads
// nowhere, and replacing it replaces the link: nothing is ever written
// outside the chosen folder, also when other users can write into it (see
// ExportStaging). Only files that the export wrote itself are moved: anything
// else found in the staging folder (another user's, on a mount that shows
// modes it does not enforce) is left there, and the user is told. A
// cancelled folder dialog writes nothing, and a
// segmentation is never written together with a scan other than its own.
class OCTScanExport
{
public:
    // What the user checked.
    struct Options
    {
        bool metaImage = false;
        bool layerPositions = false;
        bool layerThickness = false;
        bool layersRaw = false;

        bool any() const { return metaImage || layerPositions || layerThickness || layersRaw; }
    };

    // Dialogs and boxes are shown over parent.
    explicit OCTScanExport(QWidget* parent);

    // The whole export: the checks, the folder dialog, the files. Failures
    // end in a critical box; files written before a failure are kept.
    void run(const OCTScanPtr& scan, const OCTScanSegPtr& segmentation, const Options& options) const;

    // Test seams of the staging folder.
    void setStagingSeams(ExportStaging::Seams seams) { m_seams = std::move(seams); }

private:
    // Writes the checked files into staging in their order until the first
    // failure, and tells it their names; folder is the chosen one, named in
    // the messages.
    void writeFiles(const OCTScanPtr& scan, const OCTScanSegPtr& segmentation, const Options& options,
                    ExportStaging& staging, const QString& folder) const;
    // Moves the written files from staging into folder, after asking when
    // some of them are there already.
    void publish(ExportStaging& staging, const QString& folder) const;
    // Tells the user of the entries of the staging folder that the export
    // did not write.
    void tellLeft(const QStringList& others, const ExportStaging& staging) const;
    bool mayReplace(const QStringList& existing, const QString& folder) const;
    void showError(const QString& text) const;

    QWidget* m_parent;
    ExportStaging::Seams m_seams;
};

} // namespace krv::oct
