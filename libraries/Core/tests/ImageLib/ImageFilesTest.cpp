#include "ImageToolsTestSupport.h"

#include "ImageLib/ImageTools.h"

#include "Base/Exception.h"

#include "ChildProcess.h"
#include "FreshProcess.h"
#include "ExceptionText.h"
#include "MetaImageReader.h"
#include "IconFile.h"
#include "PngHeader.h"
#include "StdoutCapture.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::ImageTools;
using krv::Vector3;
using krv::test::bytesOf;
using krv::test::exitCodeInChild;
using krv::test::iconHolding;
using krv::test::MetaImageFile;
using krv::test::pngHeaderDeclaring;
using krv::test::readMetaImage;
using krv::test::stderrOf;
using krv::test::valuesOf;

namespace {

template <typename T>
std::vector<T> numbersOf(const std::string& text)
{
    std::istringstream in(text);
    std::vector<T> numbers;
    T value;
    while (in >> value)
        numbers.push_back(value);
    return numbers;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

ImagePtr volume(const Vector3<int>& dimensions, const Vector3<double>& spacing)
{
    ImagePtr image = Image::create(ImageBase::UInt8, dimensions, spacing);
    auto* data = static_cast<unsigned char*>(image->getData());
    for (int i = 0; i < image->getSizeInBytes(); ++i)
        data[i] = static_cast<unsigned char>(i * 11 + 1);
    return image;
}

class ImageFiles : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ImageFiles, MetaImageIsWrittenByteForByte)
{
    const ImagePtr image = volume({2, 3, 4}, {0.5, 0.5, 2});
    ImageTools::storeMetaImage(image, path("scan.mhd"));

    const QByteArray expectedHeader = "ObjectType = Image\n"
                                      "NDims = 3\n"
                                      "DimSize = 2 3 4\n"
                                      "ElementSpacing = 0.5 0.5 2\n"
                                      "ElementByteOrderMSB = False\n"
                                      "ElementType = MET_UCHAR\n"
                                      "ElementDataFile = LOCAL\n";
    ASSERT_EQ(expectedHeader.size(), 148);
    const QByteArray written = contentOf(path("scan.mhd"));
    ASSERT_EQ(written.size(), 172);
    EXPECT_EQ(written.left(148), expectedHeader);
    const std::vector<unsigned char> voxels(written.begin() + 148, written.end());
    EXPECT_EQ(voxels, bytesOf(*image));

    const MetaImageFile read = readMetaImage(path("scan.mhd"));
    ASSERT_TRUE(read.complete);
    EXPECT_EQ(read.fields.at("ObjectType"), "Image");
    EXPECT_EQ(read.fields.at("NDims"), "3");
    EXPECT_EQ(read.fields.at("ElementType"), "MET_UCHAR");
    EXPECT_EQ(read.fields.at("ElementByteOrderMSB"), "False");
    EXPECT_EQ(numbersOf<int>(read.fields.at("DimSize")), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(numbersOf<double>(read.fields.at("ElementSpacing")), (std::vector<double>{0.5, 0.5, 2}));
    EXPECT_EQ(std::vector<unsigned char>(read.data.begin(), read.data.end()), bytesOf(*image));
    EXPECT_EQ(entries(), QStringList{"scan.mhd"});
}

TEST_F(ImageFiles, MetaImageSpacingIsPrintedAsShortestCNumbers)
{
    struct Case
    {
        Vector3<double> spacing;
        std::string text;
    };
    const Case cases[] = {
        {{1, 1, 1}, "1 1 1"},
        {{0.011574, 0.0039, 0.00001}, "0.011574 0.0039 1e-05"},
        {{1234567, 123456, 0.1234567}, "1.23457e+06 123456 0.123457"},
    };
    for (const Case& c : cases) {
        ImageTools::storeMetaImage(volume({1, 1, 1}, c.spacing), path("s.mhd"));
        EXPECT_EQ(readMetaImage(path("s.mhd")).fields["ElementSpacing"], c.text);
    }
}

TEST_F(ImageFiles, MetaImageRefusesBadImagesBeforeTouchingTheFile)
{
    struct Case
    {
        ImagePtr image;
        std::string message;
    };
    const Case cases[] = {
        {ImagePtr(), "krv::ImageTools::storeMetaImage: Image pointer is null."},
        {Image::create(ImageBase::Float, Vector3<int>(2, 2, 2)),
         "krv::ImageTools::storeMetaImage: Pixel type is not uint8."},
        {Image::create(ImageBase::UInt8, Vector3<int>(2, 0, 2)),
         "krv::ImageTools::storeMetaImage: No voxels in image."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(krv::test::messageOf<krv::Assertion>(
                      [&] { ImageTools::storeMetaImage(c.image, path("x.mhd")); }),
                  c.message);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] {
                  ImageTools::storeMetaImage(volume({2, 2, 2}, {1, 1, 1}), path("missing/x.mhd"));
              }),
              "krv::ImageTools::storeMetaImage: Could not create file.");
}

TEST_F(ImageFiles, MetaImageReplacesAnOlderExport)
{
    writeFile(path("scan.mhd"), QByteArray(5000, 'x'));
    ImageTools::storeMetaImage(volume({2, 2, 1}, {1, 1, 1}), path("scan.mhd"));
    // "1 1 1" is four bytes shorter than "0.5 0.5 2"; four voxels follow.
    EXPECT_EQ(contentOf(path("scan.mhd")).size(), 144 + 4);
    EXPECT_EQ(entries(), QStringList{"scan.mhd"});
}

TEST_F(ImageFiles, MetaImageOntoAFullFileSystemThrowsAndKeepsTheOlderFile)
{
    const QByteArray older(100, 'o');
    writeFile(path("scan.mhd"), older);
    const ImagePtr image = volume({64, 64, 4}, {1, 1, 1});
    const int code = exitCodeInChild<krv::IOFailure>(
        [] {
            // The file-size limit stands in for a full disk: writes beyond it
            // fail with EFBIG instead of raising the signal.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
        },
        [&] { ImageTools::storeMetaImage(image, path("scan.mhd")); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(contentOf(path("scan.mhd")), older);
    EXPECT_EQ(entries(), QStringList{"scan.mhd"});
}

TEST_F(ImageFiles, MetaImageIntoAReadOnlyFolderThrowsAndKeepsTheOlderFile)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("locked"));
    const QString locked = path("locked");
    const QByteArray older(100, 'o');
    writeFile(locked + "/scan.mhd", older);
    // The child gives up root's rights, which would ignore the permissions.
    chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    chmod(QFile::encodeName(locked + "/scan.mhd").constData(), 0666);
    chmod(QFile::encodeName(locked).constData(), 0555);
    const ImagePtr image = volume({4, 4, 4}, {1, 1, 1});
    const int code = exitCodeInChild<krv::Assertion>(
        [] {
            if (geteuid() == 0 && setuid(65534) != 0)
                _exit(3);
        },
        [&] { ImageTools::storeMetaImage(image, locked + "/scan.mhd"); });
    chmod(QFile::encodeName(locked).constData(), 0755);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(contentOf(locked + "/scan.mhd"), older);
    EXPECT_EQ(QDir(locked).entryList(QDir::Files), QStringList{"scan.mhd"});
}

TEST_F(ImageFiles, MissingOrDamagedFilesLoadAsNull)
{
    EXPECT_TRUE(ImageTools::loadImage(path("nothing.png")).isNull());

    const ImagePtr rgb = ImageTools::createRandomTestImage(40, 30, 1);
    for (const QString& suffix : {QString("png"), QString("tif")}) {
        const QString whole = path("whole." + suffix);
        ASSERT_TRUE(ImageTools::storeImage(rgb, whole));
        const QByteArray content = contentOf(whole);
        writeFile(path("cut." + suffix), content.left(content.size() / 2));
        EXPECT_TRUE(ImageTools::loadImage(path("cut." + suffix)).isNull()) << suffix.toStdString();
        writeFile(path("header." + suffix), content.left(20));
        EXPECT_TRUE(ImageTools::loadImage(path("header." + suffix)).isNull()) << suffix.toStdString();
    }
    writeFile(path("noise.png"), QByteArray(300, '\x5a'));
    EXPECT_TRUE(ImageTools::loadImage(path("noise.png")).isNull());
}

TEST_F(ImageFiles, FilesDeclaringMoreThanTheLargestSizeAreRefusedUndecoded)
{
    ASSERT_TRUE(ImageTools::storeImage(ImageTools::createRandomTestImage(40, 30, 1), path("real.png")));
    writeFile(path("bomb.png"), pngHeaderDeclaring(20000, 20000));
    writeFile(path("wide.png"), pngHeaderDeclaring(30000, 2));
    writeFile(path("noise.png"), QByteArray(300, '\x5a'));
    EXPECT_EQ(ImageTools::imageFileSize(path("real.png")), QSize(40, 30));
    EXPECT_EQ(ImageTools::imageFileSize(path("bomb.png")), QSize(20000, 20000));
    EXPECT_FALSE(ImageTools::imageFileSize(path("noise.png")).isValid());

    const struct
    {
        const char* file;
        QSize largest;
        bool loaded;
    } cases[] = {
        {"real.png", QSize(40, 30), true},
        {"real.png", QSize(), true},
        {"real.png", QSize(39, 30), false},
        {"real.png", QSize(40, 29), false},
        {"bomb.png", QSize(8192, 8192), false},
        {"wide.png", QSize(8192, 8192), false},
        {"noise.png", QSize(8192, 8192), false},
        {"missing.png", QSize(8192, 8192), false},
    };
    for (const auto& c : cases) {
        const ImagePtr image = ImageTools::loadImage(path(c.file), c.largest);
        EXPECT_EQ(!image.isNull(), c.loaded) << c.file << " within " << c.largest.width() << " x "
                                             << c.largest.height();
        if (image) {
            EXPECT_EQ(image->getDimensions(), Vector3<int>(40, 30, 1));
        }
    }
}

TEST_F(ImageFiles, IconsAreJudgedByTheImageTheirEntryHolds)
{
    // A PNG of 46000 x 46000 pixels in an entry that the icon's directory
    // declares as 256 x 256: decoded, 2 GB of grey pixels from less than 200
    // bytes.
    const QByteArray bomb = pngHeaderDeclaring(46000, 46000);
    QImage picture(30, 20, QImage::Format_Grayscale8);
    picture.fill(90);
    QByteArray small;
    QBuffer buffer(&small);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "png"));
    writeFile(path("small.ico"), iconHolding(small));
    // The toolkit writes its entries as bitmaps.
    ASSERT_TRUE(ImageTools::storeImage(ImageTools::createRandomTestImage(40, 30, 1), path("bitmap.ico")));
    writeFile(path("bomb.ico"), iconHolding(bomb));
    writeFile(path("bomb.cur"), iconHolding(bomb, 2));
    // The content decides the format, not the name.
    writeFile(path("icon.png"), iconHolding(bomb));
    writeFile(path("cut.ico"), iconHolding(bomb.left(20)));

    const struct
    {
        const char* file;
        QSize size;
        QSize largest;
        bool loaded;
    } cases[] = {
        {"small.ico", QSize(30, 20), QSize(256, 256), true},
        {"small.ico", QSize(30, 20), QSize(29, 20), false},
        {"bitmap.ico", QSize(40, 30), QSize(40, 30), true},
        {"bomb.ico", QSize(46000, 46000), QSize(8192, 8192), false},
        {"bomb.ico", QSize(46000, 46000), QSize(256, 256), false},
        {"bomb.cur", QSize(46000, 46000), QSize(8192, 8192), false},
        {"icon.png", QSize(46000, 46000), QSize(8192, 8192), false},
        {"cut.ico", QSize(), QSize(8192, 8192), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " within " + std::to_string(c.largest.width()));
        EXPECT_EQ(ImageTools::imageFileSize(path(c.file)), c.size);
        ImagePtr image;
        const std::string reported = stderrOf([&] { image = ImageTools::loadImage(path(c.file), c.largest); });
        EXPECT_EQ(!image.isNull(), c.loaded);
        if (image) {
            EXPECT_EQ(image->getDimensions(), Vector3<int>(c.size.width(), c.size.height(), 1));
        }
        // A decoder that was given a file it cannot decode tells why; one
        // refused is never given to a decoder.
        EXPECT_EQ(reported, "");
    }
}

TEST_F(ImageFiles, RunningOutOfMemoryLoadsAsNull)
{
    if (!krv::test::addressSpaceLimitsApply)
        GTEST_SKIP() << "The sanitizers end the process on a failed allocation; the optimised build runs this.";
    // 16 MB of grey pixels, 64 MB once converted to 32 bits, in a file of a
    // few kilobytes.
    const QString grey = path("grey.png");
    QImage picture(4096, 4096, QImage::Format_Grayscale8);
    picture.fill(0);
    ASSERT_TRUE(picture.save(grey));
    // The image plug-ins are loaded here, not counted in the child.
    ASSERT_EQ(ImageTools::imageFileSize(grey), QSize(4096, 4096));
    writeFile(path("bomb.png"), pngHeaderDeclaring(20000, 20000));

    struct NullImage
    {
    };
    const struct
    {
        const char* file;
        std::size_t headroom;
        int expected; // 0 null, 2 an image
    } cases[] = {
        {"grey.png", std::size_t(4) << 20, 0},   // the pixels do not fit
        {"grey.png", std::size_t(40) << 20, 0},  // they do, their conversion does not
        {"grey.png", std::size_t(400) << 20, 2}, // everything fits
        {"bomb.png", std::size_t(100) << 20, 0}, // 400 MB of grey pixels
    };
    for (const auto& c : cases) {
        const QString file = path(c.file);
        SCOPED_TRACE(std::string(c.file) + " with " + std::to_string(c.headroom >> 20) + " MB to spare");
        krv::test::expectExitCodeWithHeadroom<NullImage>(c.expected, c.headroom, [&] {
            if (ImageTools::loadImage(file).isNull())
                throw NullImage{};
        });
    }
}

TEST_F(ImageFiles, AllGreyLevelsOfAPngComeBackExactly)
{
    QImage grey(256, 2, QImage::Format_Grayscale8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x)
            grey.scanLine(y)[x] = static_cast<uchar>(y == 0 ? x : 255 - x);
    ASSERT_TRUE(grey.save(path("levels.png")));

    const ImagePtr loaded = ImageTools::loadImage(path("levels.png"));
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded->getPixelTypeId(), ImageBase::RGBA32);
    EXPECT_EQ(loaded->getDimensions(), Vector3<int>(256, 2, 1));
    const std::vector<unsigned char> levels = valuesOf<unsigned char>(*loaded->convertTo(ImageBase::UInt8));
    for (int x = 0; x < 256; ++x) {
        ASSERT_EQ(levels[x], x);
        ASSERT_EQ(levels[256 + x], 255 - x);
    }
}

TEST_F(ImageFiles, ImagesRoundTripThroughTheCommonFormats)
{
    struct Case
    {
        const char* suffix;
        int tolerance;
    };
    const Case cases[] = {{"png", 0}, {"bmp", 0}, {"tif", 0}, {"jpg", 40}};
    // Smooth content, so that the JPEG tolerance stays meaningful.
    const ImagePtr rgb = Image::create(ImageBase::RGB24, Vector3<int>(33, 17, 1));
    auto* bytes = static_cast<unsigned char*>(rgb->getData());
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x) {
            unsigned char* p = bytes + 3 * (y * 33 + x);
            p[0] = static_cast<unsigned char>(x * 7);
            p[1] = static_cast<unsigned char>(y * 13);
            p[2] = static_cast<unsigned char>(128 + x - y);
        }
    for (const Case& c : cases) {
        const QString file = path(QString("round.") + c.suffix);
        ASSERT_TRUE(ImageTools::storeImage(rgb, file)) << c.suffix;
        const ImagePtr back = ImageTools::loadImage(file);
        ASSERT_FALSE(back.isNull()) << c.suffix;
        ASSERT_EQ(back->getDimensions(), rgb->getDimensions()) << c.suffix;
        const ImagePtr asRgb = back->getPixelTypeId() == ImageBase::RGB24
                                   ? back
                                   : back->convertTo(ImageBase::RGB24);
        const std::vector<unsigned char> got = bytesOf(*asRgb);
        const std::vector<unsigned char> want = bytesOf(*rgb);
        int worst = 0;
        for (std::size_t i = 0; i < want.size(); ++i)
            worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
        EXPECT_LE(worst, c.tolerance) << c.suffix;
    }
}

TEST_F(ImageFiles, GreyImagesAreStoredAsGreyAndComeBackAsRgba)
{
    const ImagePtr grey = krv::test::makeImageOf<unsigned char>(ImageBase::UInt8, {3, 1, 1}, {0, 100, 255});
    ASSERT_TRUE(ImageTools::storeImage(grey, path("grey.png")));
    const ImagePtr back = ImageTools::loadImage(path("grey.png"));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back->getPixelTypeId(), ImageBase::RGBA32);
    EXPECT_EQ(bytesOf(*back), (std::vector<unsigned char>{0, 0, 0, 255, 100, 100, 100, 255, 255, 255, 255, 255}));
}

TEST_F(ImageFiles, UnwritableTargetsReportFalseAndLeaveNoFile)
{
    const ImagePtr grey = Image::create(ImageBase::UInt8, Vector3<int>(4, 4, 1));
    EXPECT_FALSE(ImageTools::storeImage(grey, path("picture.unknownformat")));
    EXPECT_FALSE(ImageTools::storeImage(grey, path("missing/picture.png")));
    EXPECT_TRUE(entries().isEmpty());
}

TEST(ImageFilesOfADevice, ExportedScansLoadAsImages)
{
    const QString sample = QStringLiteral(KRV_DEVICE_EXPORT_SAMPLE);
    if (!QFileInfo::exists(sample + "/B1.tif"))
        GTEST_SKIP() << "The device export sample is not at " << sample.toStdString();
    const ImagePtr scan = ImageTools::loadImage(sample + "/B1.tif");
    ASSERT_FALSE(scan.isNull());
    EXPECT_GT(scan->getWidth(), 0);
    EXPECT_GT(scan->getHeight(), 0);
    EXPECT_EQ(scan->getDimensions().z, 1);
    const ImagePtr grey = scan->convertTo(ImageBase::UInt8);
    EXPECT_EQ(grey->getNumberOfPixels(), scan->getWidth() * scan->getHeight());
}
