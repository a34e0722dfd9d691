#include "CodecImage2D/Image2DEncoder.h"

#include "Base/CaError.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "ImageLib/ImageTools.h"
#include "IO/IOManager.h"
#include "IO/OpenedFolder.h"

#include <QDateTime>

Image2DEncoder::Image2DEncoder(ImageFormat format)
    : m_format(format)
{
}

Image2DEncoder::~Image2DEncoder() = default;

CaError Image2DEncoder::encode(krv::ImagePtr image, std::vector<krv::URI>& uris, const krv::OpenedFolder* folder)
{
    if (!image)
        return CaError(invalidDataError, "CaImage is not defined");
    if (uris.size() > 1)
        uris.resize(1);
    if (uris.empty()) {
        const QString name = QStringLiteral("Image2D")
                             + QDateTime::currentDateTime().toString(Qt::TextDate)
                             + QLatin1Char('_');
        uris.push_back(IOManager::createUri(krv::URI(), name, folder));
    }
    const QString path = uris.front().path(QUrl::FullyDecoded);
    bool stored = false;
    try {
        // Through the folder given, where the file lies directly in it; the
        // messages name path.
        stored = krv::ImageTools::storeImage(image, folder ? folder->reach(path) : path);
    } catch (...) {
        KRV_ERROR << "Could not save image (image type: " << static_cast<int>(image->getPixelTypeId())
                  << ").";
        return CaError(ioError, "Image could not be saved");
    }
    // The writer refuses unknown extensions and unwritable places without
    // throwing; the caller must still learn that no file was written.
    if (!stored) {
        KRV_ERROR << "Could not save image to " << path << ".";
        return CaError(ioError, "Image could not be saved");
    }
    return CaError::nullError;
}
