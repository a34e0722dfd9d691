#include "CodecImage2D/Image2DDecoder.h"

#include "Base/LogLine.h"
#include "Base/URI.h"
#include "ImageLib/ImageTools.h"

#include <exception>

Image2DDecoder::Image2DDecoder(ImageFormat format)
    : m_format(format)
{
}

Image2DDecoder::~Image2DDecoder() = default;

krv::ImagePtr Image2DDecoder::decode(CaError& error)
{
    CaError readError;
    if (!m_image)
        loadImage(readError);
    error = m_lastError != CaError::nullError ? m_lastError : readError;
    if (error == CaError::nullError && m_image)
        return m_image->copy();
    return krv::ImagePtr();
}

void Image2DDecoder::loadImage(CaError& readError)
{
    if (uris().empty()) {
        m_lastError = CaError(urisNotSetError);
        return;
    }
    const QString path = uris().front().path(QUrl::FullyDecoded);
    try {
        m_image = krv::ImageTools::loadImage(path);
    } catch (...) {
        KRV_ERROR << "Could not load image.";
        m_lastError = CaError(dataNotFoundError);
        return;
    }
    // A missing or unreadable file is no image; saying so keeps callers that
    // only test the error from going on without pixels. It is not remembered,
    // so that the file can still appear before the next try.
    if (!m_image)
        readError = CaError(dataNotFoundError, path.toStdString());
}
