#include "OCTScanExport.h"

#include "data/OCTScanUtils.h"

#include "Base/Exception.h"
#include "Base/Settings.h"
#include "Base/UserDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace krv::oct {

namespace {

const char* const lastExportPathSetting = "lastExportPath";
const QString errorTitle = QStringLiteral("Export Error");
const QString scanFailed = QStringLiteral("Exporting the OCT failed:\n");
const QString segmentationFailed = QStringLiteral("Exporting the OCT segmentation failed:\n");
// Hidden, so that no other tool mistakes it for a finished export.
const QString stagingTemplate = QStringLiteral(".export-XXXXXX");

void trace(const QString& line)
{
    std::cout << line.toStdString() << std::endl;
}

bool sameScan(const OCTScanPtr& a, const OCTScanPtr& b)
{
    return a && b && a->getGUID() == b->getGUID();
}

// Whether the name is taken in its folder: by a file, a folder or a link,
// also a link that leads nowhere.
bool nameTaken(const QString& path)
{
    const QFileInfo entry(path);
    return entry.exists() || entry.isSymLink();
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Gives the staged file the name to, which must be free. Nothing that takes
// the name by now is replaced or written through, not even a link that leads
// nowhere, which the toolkit's rename would open and so create its target
// wherever it points.
bool moveToFreeName(const QString& from, const QString& to, QString* error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // File systems that cannot rename without replacing can still link a
    // second name, which fails as well when the name is taken.
    if ((errno == EINVAL || errno == ENOSYS) && ::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    *error = systemError();
    return false;
}

// Gives the staged file the name to in place of what has it: a link there
// is replaced itself, what it leads to is never touched.
bool moveReplacing(const QString& from, const QString& to, QString* error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = systemError();
    return false;
}

} // namespace

OCTScanExport::OCTScanExport(QWidget* parent) : m_parent(parent) {}

void OCTScanExport::run(const OCTScanPtr& scan, const OCTScanSegPtr& segmentation, const Options& options) const
{
    if (!options.any()) {
        QMessageBox::critical(m_parent, QStringLiteral("Export Requirements"),
                              QStringLiteral("Please select at least one of the export options above."),
                              QMessageBox::Ok);
        return;
    }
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
    if (!QFileInfo(folder).isDir()) {
        showError(scanFailed + QStringLiteral("Directory does not exist."));
        return;
    }

    QTemporaryDir staging(QDir(folder).filePath(stagingTemplate));
    if (!staging.isValid()) {
        showError(scanFailed
                  + QStringLiteral("Could not write into the folder \"%1\": %2")
                        .arg(QDir::toNativeSeparators(folder), staging.errorString()));
        return;
    }
    // Files written before a failure are kept, like those of a complete
    // export.
    writeFiles(scan, segmentation, options, staging.path());
    publish(staging.path(), folder);
}

void OCTScanExport::writeFiles(const OCTScanPtr& scan, const OCTScanSegPtr& segmentation, const Options& options,
                               const QString& folder) const
{
    struct Step
    {
        bool checked;
        const QString& failure;
        std::function<void()> write;
    };
    const QDir dir(folder);
    const std::vector<Step> steps = {
        {options.metaImage, scanFailed,
         [&] { OCTScanUtils::writeMetaImage(scan, dir.absoluteFilePath(QStringLiteral("oct.mha"))); }},
        {options.metaImage, segmentationFailed,
         [&] { OCTScanUtils::writeMetaImage(segmentation, dir.absoluteFilePath(QStringLiteral("segmentation.mha"))); }},
        {options.layerPositions, segmentationFailed,
         [&] { OCTScanUtils::writeLayersCSV(segmentation, dir.absolutePath()); }},
        {options.layerThickness, segmentationFailed,
         [&] { OCTScanUtils::writeThicknessCSV(segmentation, dir.absolutePath()); }},
        {options.layersRaw, segmentationFailed,
         [&] { OCTScanUtils::writeLayersRawUInt16(segmentation, dir.absolutePath()); }},
    };
    for (const Step& step : steps) {
        if (!step.checked)
            continue;
        try {
            step.write();
        } catch (const krv::WatchdogException&) {
            throw;
        } catch (const krv::Exception& error) {
            showError(step.failure + QString::fromUtf8(error.what()));
            return;
        }
    }
}

void OCTScanExport::publish(const QString& staging, const QString& folder) const
{
    const QStringList written = QDir(staging).entryList(QDir::Files, QDir::Name);
    const QDir target(folder);
    QStringList existing;
    for (const QString& name : written) {
        if (nameTaken(target.filePath(name)))
            existing << name;
    }
    if (!existing.isEmpty() && !mayReplace(existing, folder)) {
        trace(QStringLiteral("OCTScanExport: existing files kept, nothing exported"));
        return;
    }
    for (const QString& name : written) {
        const QString from = QDir(staging).filePath(name);
        const QString to = target.filePath(name);
        QString error;
        // Every taken name was agreed to; one taken since is left alone.
        const bool moved =
            existing.contains(name) ? moveReplacing(from, to, &error) : moveToFreeName(from, to, &error);
        if (!moved) {
            showError(scanFailed
                      + QStringLiteral("Could not write the file \"%1\": %2")
                            .arg(QDir::toNativeSeparators(to), error.isEmpty() ? QStringLiteral("move failed") : error));
            return;
        }
    }
}

bool OCTScanExport::mayReplace(const QStringList& existing, const QString& folder) const
{
    const QString text = QStringLiteral("The folder \"%1\" already holds %2 of the files of this export:\n%3\n\n"
                                        "Replace them?")
                             .arg(QDir::toNativeSeparators(folder))
                             .arg(existing.size())
                             .arg(existing.join(QLatin1Char('\n')));
    return krv::UserDialogs::question(m_parent, QStringLiteral("Replace Existing Files"), text,
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::Warning)
           == QMessageBox::Yes;
}

void OCTScanExport::showError(const QString& text) const
{
    QMessageBox::critical(m_parent, errorTitle, text, QMessageBox::Ok);
}

} // namespace krv::oct
