/*
 * Writes text through the text encoder and reads it back through the decoder, with files in a
 * temporary folder, and checks how failures are reported. Text travels in string streams and the
 * encoder changes the URI list it is given. Errors come in two layers: the codec's own id, and for
 * transport failures a cause that holds the details.
 */
#include "ASCIITextDecoder.h"
#include "ASCIITextEncoder.h"

#include "Base/URI.h"
#include "FileBytes.h"
#include "IO/CodecManager.h"
#include "IO/DataTreeIO.h"
#include "IO/Decoder.h"
#include "IO/Encoder.h"
#include "IO/IO.h"
#include "IO/RepositoryFolders.h"
#include "QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

using krv::URI;
using krv::test::bytesOf;
using krv::test::writeBytes;

namespace {

class TextCodecs : public testing::Test
{
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    static URI location(const QString& file) { return URI::createFileURI("text", file); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(TextCodecs, BytesRoundTripUnchanged)
{
    static const char literal[] = "line one\r\nline two\n\xe4\xf6\xfc\0tail";
    // The literal has a NUL inside, so its length is given explicitly; built from the pointer
    // alone the string would stop there. The 1 taken off is the literal's closing NUL. Mixed line
    // ends and bytes above 127 guard against any conversion.
    const std::string bytes(literal, sizeof literal - 1);
    std::ostringstream out;
    out << bytes;
    std::vector<URI> uris{location(path("log.txt"))};
    CaError error;
    const std::unique_ptr<TextEncoder> encoder = CodecManager::getTextEncoder(uris, error);
    ASSERT_NE(encoder, nullptr);
    ASSERT_EQ(encoder->encode(out, uris), CaError::nullError);
    EXPECT_EQ(bytesOf(path("log.txt")), QByteArray(bytes.data(), int(bytes.size())));

    const std::unique_ptr<TextDecoder> decoder = CodecManager::getTextDecoder(uris, error);
    ASSERT_NE(decoder, nullptr);
    decoder->setUris(uris);
    // The decoder fills this input stream, and the text is then taken from its buffer.
    std::istringstream in;
    ASSERT_EQ(decoder->decode(in), CaError::nullError);
    EXPECT_EQ(in.str(), bytes);
}

TEST_F(TextCodecs, DecodingFailuresNameTheirCause)
{
    ASCIITextDecoder decoder;
    std::istringstream in;
    EXPECT_EQ(decoder.decode(in).getId(), Decoder::urisNotSetError);

    // No transport is registered under this name, and that counts as an unsupported format rather
    // than as missing data.
    decoder.setUris({URI("nosuchtransport++text:/a.txt")});
    EXPECT_EQ(decoder.decode(in).getId(), Decoder::unsupportedFormatError);

    decoder.setUris({location(path("missing.txt"))});
    const CaError error = decoder.decode(in);
    EXPECT_EQ(error.getId(), Decoder::dataNotFoundError);
    // The codec's own message stays empty; the path of the missing file is found in the
    // transport's cause.
    EXPECT_EQ(error.getMessage(), "");
    EXPECT_EQ(error.getCause().getId(), IO::uriNotFoundError);
    EXPECT_EQ(error.getCause().getMessage(), path("missing.txt").toStdString());
}

TEST_F(TextCodecs, AnEmptyTextIsRefusedAndNothingWritten)
{
    std::vector<URI> uris{location(path("a.txt")), location(path("b.txt"))};
    ASCIITextEncoder encoder;
    const CaError error = encoder.encode(std::ostringstream(), uris);
    EXPECT_EQ(error.getId(), Encoder::invalidDataError);
    EXPECT_EQ(error.getMessage(), "");
    // A refused encode leaves the list alone, while a successful one cuts it to the URI written.
    EXPECT_EQ(uris.size(), 2u);
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
}

TEST_F(TextCodecs, EncodingWritesTheFirstUriOnlyOrANewLogFile)
{
    std::ostringstream out;
    out << "text";
    ASCIITextEncoder encoder;

    std::vector<URI> two{location(path("a.txt")), location(path("b.txt"))};
    ASSERT_EQ(encoder.encode(out, two), CaError::nullError);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"a.txt"});

    std::vector<URI> none;
    // The generated name holds a time text, so the times on both sides of the call are accepted in
    // case the clock moves on between them.
    const QString before = QDateTime::currentDateTime().toString(Qt::TextDate);
    ASSERT_EQ(encoder.encode(out, none), CaError::nullError);
    const QString after = QDateTime::currentDateTime().toString(Qt::TextDate);
    ASSERT_EQ(none.size(), 1u);
    const QFileInfo file(none.front().path(QUrl::FullyDecoded));
    EXPECT_EQ(file.absolutePath(), QDir(krv::RepositoryFolders::patientDirUri().path(QUrl::FullyDecoded)).absolutePath());
    const QString name = file.fileName();
    EXPECT_TRUE(name.startsWith("LogFile_" + before + "_") || name.startsWith("LogFile_" + after + "_"))
        << name.toStdString();
    // Unlike the image encoder without a URI, this one does write the file it names.
    EXPECT_EQ(bytesOf(file.filePath()), "text");
}

TEST_F(TextCodecs, AWriteThatFailsNamesTheTransportError)
{
    std::ostringstream out;
    out << "text";
    // The parent folder does not exist; the encoder must fail without creating it.
    std::vector<URI> uris{location(path("missing/a.txt"))};
    ASCIITextEncoder encoder;
    const CaError error = encoder.encode(out, uris);
    EXPECT_EQ(error.getId(), Encoder::ioError);
    EXPECT_NE(error.getCause(), CaError::nullError);
    EXPECT_FALSE(QFileInfo::exists(path("missing")));
}
