/*
 * Turns a path into a URI whose codec scheme follows from the file ending, asks CodecManager for a
 * decoder of it and returns the decoded volume. Both failure checks in decode() log, fill the
 * optional reason and return null.
 */
#include "DataLoadingWidgets/VolumeFileReader.h"

#include "Base/CaError.h"
#include "Base/Exception.h"
#include "Base/LogLine.h"
#include "IO/CodecManager.h"
#include "IO/VolumeDecoder.h"

#include <QCoreApplication>

#include <memory>
#include <vector>

namespace {

const QString niftiExtension = QStringLiteral(".nii");

void tell(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("VolumeFileReader", text);
}

} // namespace

bool VolumeFileReader::isNifti(const QString& path)
{
    // Only the end of the name counts: "scan.NII" matches, while "scan.nii.gz" does not and gets
    // the "dicom" scheme.
    return path.endsWith(niftiExtension, Qt::CaseInsensitive);
}

krv::URI VolumeFileReader::uriOf(const QString& path)
{
    return krv::URI::createFileURI(isNifti(path) ? QStringLiteral("nii") : QStringLiteral("dicom"), path);
}

krv::ImagePtr VolumeFileReader::decode(const QString& path, QString* reason)
{
    const krv::URI uri = uriOf(path);
    CaError error;
    const std::unique_ptr<VolumeDecoder> decoder = CodecManager::getVolumeDecoder({uri}, error);
    if (!decoder || error != CaError::nullError) {
        KRV_ERROR << "Cannot create volume decoder.";
        tell(reason, tr("No decoder for \"%1\" files is installed.").arg(uri.codecScheme()));
        return krv::ImagePtr();
    }
    krv::ImagePtr volume;
    // A damaged file must cost the preview only, not the dialog it runs in.
    try {
        volume = decoder->decode(error);
    } catch (const krv::Exception&) {
        // The exception may leave error at nullError, so the empty pointer is what makes the check
        // below report the failure.
        volume.reset();
    }
    if (!volume || error != CaError::nullError) {
        KRV_ERROR << "Cannot decode " << path << ".";
        tell(reason, tr("The file could not be read as a volume."));
        return krv::ImagePtr();
    }
    return volume;
}
