/*
 * Runs the image decoders and encoders against real files in a temporary folder, some picked by
 * key through CodecManager and some constructed directly. A fixture supplies one small RGB picture
 * with known bytes; tests store it, read it back and compare pixels after bringing both sides to
 * RGB24. A decoder gets its URIs through setUris before decode, while an encoder takes the URI
 * list by reference and changes it, so the tests look at the list after the call as well as at the
 * error.
 */
#include "CodecImage2D/BMPDecoder.h"
#include "CodecImage2D/PNGDecoder.h"
#include "CodecImage2D/PNGEncoder.h"

#include "Base/CaFactory.h"
#include "Base/URI.h"
#include "IO/CodecManager.h"
#include "IO/DataTreeIO.h"
#include "IO/Decoder.h"
#include "IO/Encoder.h"
#include "IO/RepositoryFolders.h"
#include "ImageLib/Image.h"
#include "QtPrinters.h"
#include "StdoutCapture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::URI;

namespace {

// Brings an image to RGB24 before copying its bytes, so that a decoder may hand out another pixel
// type and still compare equal to the picture.
std::vector<unsigned char> rgbBytesOf(const ImagePtr& image)
{
    // The local keeps a converted image alive while the raw pointer into it is read; the returned
    // vector has its own copy.
    const ImagePtr rgb = image->getPixelTypeId() == ImageBase::RGB24 ? image
                                                                       : image->convertTo(ImageBase::RGB24);
    const auto* data = static_cast<const unsigned char*>(rgb->getData());
    return std::vector<unsigned char>(data, data + rgb->getSizeInBytes());
}

class Image2DCodecs : public testing::Test
{
protected:
    Image2DCodecs()
    {
        // The bytes step by 41 and wrap at 256: byte 0 is 7, byte 1 is 48, byte 6 is 253 and byte
        // 7 is 38 (294 - 256). Neighbours differ, so swapped channels, pixels or rows show in a
        // comparison.
        m_picture = Image::create(ImageBase::RGB24, krv::Vector3<int>(3, 2, 1));
        auto* data = static_cast<unsigned char*>(m_picture->getData());
        for (int i = 0; i < m_picture->getSizeInBytes(); ++i)
            data[i] = static_cast<unsigned char>(i * 41 + 7);
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    static URI location(const QString& codec, const QString& file)
    {
        return URI::createFileURI(codec, file);
    }

    // The picture stored as a PNG file through the "png" encoder.
    QString storedPicture()
    {
        // The checks here are EXPECT_ because a fatal ASSERT_ returns without a value, which only
        // a void function can do.
        const QString file = path("picture.png");
        std::vector<URI> uris{location("png", file)};
        CaError error;
        const std::unique_ptr<VolumeEncoder> encoder = CodecManager::getVolumeEncoder(uris, error);
        EXPECT_NE(encoder, nullptr);
        EXPECT_EQ(encoder->encode(m_picture, uris), CaError::nullError);
        return file;
    }

    // Gives a null image when no decoder is found for the key, with the error as the lookup left
    // it; otherwise image and error are those of the decode.
    static ImagePtr decoded(const QString& codec, const QString& file, CaError& error)
    {
        const std::vector<URI> uris{location(codec, file)};
        std::unique_ptr<VolumeDecoder> decoder = CodecManager::getVolumeDecoder(uris, error);
        if (!decoder)
            return ImagePtr();
        // The list first served to choose the decoder; here it becomes what that decoder reads.
        decoder->setUris(uris);
        return decoder->decode(error);
    }

    QTemporaryDir m_dir;
    ImagePtr m_picture;
};

} // namespace

TEST_F(Image2DCodecs, PngRoundTripsAndTheFormatFollowsTheFileNotTheKey)
{
    const QString file = storedPicture();
    // One PNG file is opened under four keys. The key picks the decoder, the content decides the
    // format, so even the "jpg" pass is lossless and can be compared byte for byte.
    for (const char* codec : {"png", "bmp", "jpg", "tif"}) {
        CaError error;
        const ImagePtr image = decoded(codec, file, error);
        ASSERT_FALSE(image.isNull()) << codec;
        EXPECT_EQ(error, CaError::nullError) << codec;
        EXPECT_EQ(image->getDimensions(), m_picture->getDimensions()) << codec;
        EXPECT_EQ(rgbBytesOf(image), rgbBytesOf(m_picture)) << codec;
    }
}

TEST_F(Image2DCodecs, EveryDecodeHandsOutAFreshCopyOfTheFirstImageRead)
{
    const QString file = storedPicture();
    PNGDecoder decoder;
    decoder.setUris({location("png", file)});
    CaError error;
    const ImagePtr first = decoder.decode(error);
    ASSERT_FALSE(first.isNull());
    // Blanks the image handed out first. Had the decoder given away its cached image itself, the
    // second decode would return these zeros.
    std::memset(first->getData(), 0, std::size_t(first->getSizeInBytes()));

    // Neither the change nor a removed file nor new URIs reach the cached image.
    ASSERT_TRUE(QFile::remove(file));
    // No file of this name exists, so a successful second decode can only come from the cache.
    decoder.setUris({location("png", path("other.png"))});
    const ImagePtr second = decoder.decode(error);
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(error, CaError::nullError);
    EXPECT_EQ(rgbBytesOf(second), rgbBytesOf(m_picture));
    // The first image is still held here, so its address cannot have been reused and a different
    // pointer proves a separate buffer.
    EXPECT_NE(second->getData(), first->getData());
}

TEST_F(Image2DCodecs, AFileThatIsNoImageIsReportedAndTriedAgainNextTime)
{
    const QString file = path("later.png");
    BMPDecoder decoder;
    decoder.setUris({location("bmp", file)});
    // The default QByteArray is null and leaves the file missing; the second pass writes text that
    // is no image. Both must give the same error, with the file's path as the message.
    for (const QByteArray& content : {QByteArray(), QByteArray("not an image")}) {
        if (!content.isNull()) {
            // The QFile is closed at the end of this block, which flushes the text before the
            // decoder opens the file.
            QFile text(file);
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write(content);
        }
        CaError error;
        EXPECT_TRUE(decoder.decode(error).isNull());
        EXPECT_EQ(error.getId(), Decoder::dataNotFoundError);
        EXPECT_EQ(error.getMessage(), file.toStdString());
    }

    // QFile::copy refuses to overwrite, so the text file has to go first.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::copy(storedPicture(), file));
    CaError error;
    // The decoder is the same and gets no new URIs: a failed read is not remembered, unlike a
    // successful one. The content is PNG although this is the BMP decoder.
    EXPECT_FALSE(decoder.decode(error).isNull());
    EXPECT_EQ(error, CaError::nullError);
}

TEST_F(Image2DCodecs, ADecoderWithoutUrisKeepsReportingIt)
{
    PNGDecoder decoder;
    CaError error;
    EXPECT_TRUE(decoder.decode(error).isNull());
    EXPECT_EQ(error.getId(), Decoder::urisNotSetError);
    EXPECT_EQ(error.getMessage(), "");

    // URIs that arrive after the failed decode do not help: this error stays with the decoder,
    // whereas an unreadable file is tried again.
    decoder.setUris({location("png", storedPicture())});
    EXPECT_TRUE(decoder.decode(error).isNull());
    EXPECT_EQ(error.getId(), Decoder::urisNotSetError);
}

TEST_F(Image2DCodecs, EncodingStoresIntoTheFirstUriAndDropsTheOthers)
{
    std::vector<URI> uris{location("png", path("first.png")), location("png", path("second.png")),
                          location("png", path("third.png"))};
    PNGEncoder encoder;
    ASSERT_EQ(encoder.encode(m_picture, uris), CaError::nullError);
    // The list is output too: after a success it names just the file that was stored.
    ASSERT_EQ(uris.size(), 1u);
    EXPECT_EQ(uris.front(), location("png", path("first.png")));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"first.png"});
}

TEST_F(Image2DCodecs, EncodingWithoutUriNamesANewFileInThePatientRepository)
{
    std::vector<URI> uris;
    PNGEncoder encoder;
    // The file name carries the current time as text. The clock may move on during the encode, so
    // the times before and after it are both accepted below.
    const QString before = QDateTime::currentDateTime().toString(Qt::TextDate);
    // Nothing is written: without an extension the writer knows no format.
    const CaError error = encoder.encode(m_picture, uris);
    const QString after = QDateTime::currentDateTime().toString(Qt::TextDate);
    // The generated URI is put into the list even though the write itself fails.
    ASSERT_EQ(uris.size(), 1u);
    const QFileInfo file(uris.front().path(QUrl::FullyDecoded));
    EXPECT_EQ(file.absolutePath(), QDir(krv::RepositoryFolders::patientDirUri().path(QUrl::FullyDecoded)).absolutePath());
    const QString name = file.fileName();
    EXPECT_TRUE(name.startsWith("Image2D" + before + "__") || name.startsWith("Image2D" + after + "__"))
        << name.toStdString();
    // Something must follow the time and the two underscores, so the name is longer than its
    // prefix.
    EXPECT_GT(name.size(), QString("Image2D" + before + "__").size());
    EXPECT_EQ(error.getId(), Encoder::ioError);
}

TEST_F(Image2DCodecs, FailuresToWriteAreReportedNotHidden)
{
    struct Case
    {
        const char* what;
        ImagePtr image;
        QString file;
        std::string id;
        std::string message;
        // Only part of the expected output, looked up as a substring, since the log line may go on
        // after it.
        std::string logged;
    };
    const ImagePtr volume = Image::create(ImageBase::UInt8, krv::Vector3<int>(2, 2, 2));
    const Case cases[] = {
        {"no image", ImagePtr(), path("a.png"), Encoder::invalidDataError, "CaImage is not defined", ""},
        {"writer throws", volume, path("b.png"), Encoder::ioError, "Image could not be saved",
         "Could not save image (image type: 0)."},
        {"unknown extension", m_picture, path("c.unknownformat"), Encoder::ioError,
         "Image could not be saved", "Could not save image to"},
        {"missing folder", m_picture, path("missing/d.png"), Encoder::ioError,
         "Image could not be saved", "Could not save image to"},
    };
    for (const Case& c : cases) {
        std::vector<URI> uris{location("png", c.file)};
        PNGEncoder encoder;
        CaError error;
        // A fresh encoder per case, with standard output captured around the call alone, so the
        // log text checked belongs to this case.
        const std::string output = krv::test::stdoutOf([&] { error = encoder.encode(c.image, uris); });
        EXPECT_EQ(error.getId(), c.id) << c.what;
        EXPECT_EQ(error.getMessage(), c.message) << c.what;
        EXPECT_NE(output.find(c.logged), std::string::npos) << c.what << ": " << output;
        EXPECT_FALSE(QFileInfo::exists(c.file)) << c.what;
    }
}
