/*
 * Takes an export through three stages: run() checks the request and asks for the folder,
 * writeFiles() lets the OCTScanUtils writers fill a staging folder, and publish() moves the result
 * to its place. The ExportStaging object made in run() is the state that the last two share. It
 * must be opened before a writer uses its path, and must be told of each step's files before
 * publish() asks which ones the export wrote.
 */
#include "OCTScanExport.h"

#include "data/OCTScanUtils.h"

#include "Base/Exception.h"
#include "Base/Settings.h"
#include "Base/UserDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

#include <functional>
#include <iostream>
#include <vector>

namespace krv::oct {

namespace {

const char* const lastExportPathSetting = "lastExportPath";
const QString errorTitle = QStringLiteral("Export Error");
// Both failure texts end in a line break because the detail is appended straight to them.
const QString scanFailed = QStringLiteral("Exporting the OCT failed:\n");
const QString segmentationFailed = QStringLiteral("Exporting the OCT segmentation failed:\n");

void trace(const QString& line)
{
    std::cout << line.toStdString() << std::endl;
}

// Compares GUIDs, so two separate objects for one scan match; a null on either side never matches,
// not even another null.
bool sameScan(const OCTScanPtr& a, const OCTScanPtr& b)
{
    return a && b && a->getGUID() == b->getGUID();
}

} // namespace

OCTScanExport::OCTScanExport(QWidget* parent) : m_parent(parent) {}

void OCTScanExport::run(const OCTScanPtr& scan, const OCTScanSegPtr& segmentation, const Options& options) const
{
    // Comes first so that nobody is asked for a folder when there is nothing to write.
    if (!options.any()) {
        QMessageBox::critical(m_parent, QStringLiteral("Export Requirements"),
                              QStringLiteral("Please select at least one of the export options above."),
                              QMessageBox::Ok);
        return;
    }
    // Refuses only a known mismatch: a missing scan, a missing segmentation or a segmentation that
    // names no scan passes. A segmentation of scan A chosen beside scan B stops here, before the
    // folder dialog.
    if (segmentation && scan && segmentation->getOCTScan() && !sameScan(segmentation->getOCTScan(), scan)) {
        showError(segmentationFailed
                  + QStringLiteral("The segmentation belongs to another OCT scan than the chosen one; "
                                   "nothing was exported."));
        return;
    }

    const QString start = krv::Settings::get(
        QString::fromLatin1(lastExportPathSetting),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const QString folder =
        krv::UserDialogs::getExistingDirectory(m_parent, QStringLiteral("Export Folder Selection"), start);
    if (folder.isEmpty()) {
        // An empty name would be the working directory.
        trace(QStringLiteral("OCTScanExport: no folder chosen, nothing exported"));
        return;
    }
    // QFileInfo follows links, so a link to a folder passes, while a plain file or a folder that
    // has gone since the dialog is refused before staging begins.
    if (!QFileInfo(folder).isDir()) {
        showError(scanFailed + QStringLiteral("Directory does not exist."));
        return;
    }

    ExportStaging staging(folder, m_seams);
    QString error;
    if (!staging.open(&error)) {
        showError(scanFailed
                  + QStringLiteral("Could not write into the folder \"%1\": %2")
                        .arg(QDir::toNativeSeparators(folder), error));
        return;
    }
    // Files written before a failure are kept, like those of a complete
    // export.
    writeFiles(scan, segmentation, options, staging, folder);
    publish(staging, folder);
}

void OCTScanExport::writeFiles(const OCTScanPtr& scan, const OCTScanSegPtr& segmentation, const Options& options,
                               ExportStaging& staging, const QString& folder) const
{
    struct Step
    {
        bool checked;
        // A reference is enough, as it is bound to one of the texts at namespace scope, which
        // outlive the list.
        const QString& failure;
        // Appends the name of each file it wrote to its argument.
        std::function<void(QStringList*)> write;
    };
    const QString path = staging.writePath();
    const QDir dir(path);
    // The name is appended only after the writer has returned, so a volume whose writing throws is
    // not recorded as written.
    const auto volume = [&dir](const auto& item, const QString& name, QStringList* written) {
        OCTScanUtils::writeMetaImage(item, dir.absoluteFilePath(name));
        *written << name;
    };
    // The steps run in this order. metaImage has two entries so that a failure of the second is
    // reported as the segmentation's, with oct.mha already recorded. Capturing by reference holds
    // because the lambdas run only within this call.
    const std::vector<Step> steps = {
        {options.metaImage, scanFailed,
         [&](QStringList* written) { volume(scan, QStringLiteral("oct.mha"), written); }},
        {options.metaImage, segmentationFailed,
         [&](QStringList* written) { volume(segmentation, QStringLiteral("segmentation.mha"), written); }},
        {options.layerPositions, segmentationFailed,
         [&](QStringList* written) { OCTScanUtils::writeLayersCSV(segmentation, dir.absolutePath(), written); }},
        {options.layerThickness, segmentationFailed,
         [&](QStringList* written) { OCTScanUtils::writeThicknessCSV(segmentation, dir.absolutePath(), written); }},
        {options.layersRaw, segmentationFailed,
         [&](QStringList* written) { OCTScanUtils::writeLayersRawUInt16(segmentation, dir.absolutePath(), written); }},
    };
    for (const Step& step : steps) {
        if (!step.checked)
            continue;
        // Declared outside the try so that the handler can still record the names that a writer
        // appended before it threw.
        QStringList written;
        try {
            step.write(&written);
            staging.wrote(written);
        } catch (const krv::WatchdogException&) {
            // Leaves run() as well, so publish() is skipped and nothing is moved into the chosen
            // folder.
            throw;
        } catch (const krv::Exception& error) {
            staging.wrote(written);
            // The user knows the files by the folder they chose.
            const QString text = QString::fromUtf8(error.what())
                                     .replace(path + QLatin1Char('/'),
                                              QDir::toNativeSeparators(folder) + QDir::separator());
            // With /data/out chosen, an error that names oct.mha by its staging path now reads
            // /data/out/oct.mha; text without that path stays as it was.
            showError(step.failure + text);
            // Ends the remaining steps but not the export, as run() still publishes what was
            // recorded. If segmentation.mha fails, oct.mha goes on to publish() and no CSV is
            // tried.
            return;
        }
    }
}

void OCTScanExport::publish(ExportStaging& staging, const QString& folder) const
{
    const QDir target(folder);
    QStringList written;
    QStringList others;
    QString error;
    if (!staging.files(&written, &others, &error)) {
        showError(scanFailed
                  + QStringLiteral("Could not read the files written into the folder \"%1\": %2")
                        .arg(QDir::toNativeSeparators(folder), error));
        return;
    }
    QStringList existing;
    // Collects every conflict before the first move, so that one question covers them all. If only
    // oct.mha is taken, a No also holds back segmentation.mha.
    for (const QString& name : written) {
        if (staging.taken(name))
            existing << name;
    }
    if (!existing.isEmpty() && !mayReplace(existing, folder)) {
        trace(QStringLiteral("OCTScanExport: existing files kept, nothing exported"));
        tellLeft(others, staging);
        return;
    }
    for (const QString& name : written) {
        const QString to = target.filePath(name);
        // Every taken name was agreed to; one taken since is left alone.
        const bool moved =
            existing.contains(name) ? staging.moveReplacing(name, &error) : staging.moveToFreeName(name, &error);
        // The first failed move ends the loop: files moved before it stay in the folder, and later
        // ones are not moved.
        if (!moved) {
            showError(scanFailed
                      + QStringLiteral("Could not write the file \"%1\": %2")
                            .arg(QDir::toNativeSeparators(to), error.isEmpty() ? QStringLiteral("move failed") : error));
            return;
        }
    }
    tellLeft(others, staging);
}

void OCTScanExport::tellLeft(const QStringList& others, const ExportStaging& staging) const
{
    if (others.isEmpty())
        return;
    QMessageBox::warning(m_parent, QStringLiteral("Export Warning"),
                         QStringLiteral("The folder \"%1\" that the export wrote into also holds what the export "
                                        "did not write, possibly put there by another user. It was not exported "
                                        "and is left there:\n%2")
                             .arg(QDir::toNativeSeparators(staging.stagingPath()), others.join(QLatin1Char('\n'))),
                         QMessageBox::Ok);
}

bool OCTScanExport::mayReplace(const QStringList& existing, const QString& folder) const
{
    const QString text = QStringLiteral("The folder \"%1\" already holds %2 of the files of this export:\n%3\n\n"
                                        "Replace them?")
                             .arg(QDir::toNativeSeparators(folder))
                             .arg(existing.size())
                             .arg(existing.join(QLatin1Char('\n')));
    // Only an explicit Yes replaces files; any other result counts as No.
    return krv::UserDialogs::question(m_parent, QStringLiteral("Replace Existing Files"), text,
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::Warning)
           == QMessageBox::Yes;
}

void OCTScanExport::showError(const QString& text) const
{
    QMessageBox::critical(m_parent, errorTitle, text, QMessageBox::Ok);
}

} // namespace krv::oct
