/*
 * Checks the files that OCTScanUtils writes from a scan or its segmentation: boundary depths as
 * text and as raw 16-bit values, thicknesses between boundaries, and MetaImage volumes. The tests
 * build a small scan, write into the fixture's folder and compare what is found there with values
 * worked out by hand or with the scan's own pixels. Failures that can be provoked in this process
 * are compared by their message. Those that need reduced rights or a file-size limit run in a
 * child process, because such changes would outlast the test, and only the child's exit code comes
 * back.
 */
#include "SegmentedScanFixture.h"

#include "SyntheticExport.h"
#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScanUtils.h"

#include "Base/Exception.h"
#include "Base/URI.h"
#include "ChildProcess.h"
#include "ExceptionText.h"
#include "MetaImageReader.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using krv::oct::OCTScanSegmentation;
using krv::oct::OCTScanUtils;
using krv::test::exitCodeInChild;
using krv::test::messageOf;

namespace {

// Adds to the base fixture a segmentation whose exported values are easy to recognise, and the
// list of folder exports that have to share the same input checks.
class ExportFiles : public krv::test::SegmentedScanTest
{
protected:
    // 3 B-scans x 4 A-scans with ILM and BM, the third A-scan of the first
    // B-scan masked, and a coarse boundary that is never exported.
    OCTScanSegPtr threeByFour()
    {
        const OCTScanSegPtr segmentation = segment(makeScan(3, 4, 496));
        setLayer(segmentation, "ILM", {{101, 102, 103, 99}, {0, 255, 300, 495}, {7, 8, 9, 10}});
        setLayer(segmentation, "ILMcoarse", {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}});
        setLayer(segmentation, "BM", {{151, 152, 153, 149}, {50, 305, 350, 495}, {57, 58, 59, 60}});
        // Indices count from zero: B-scan 0, A-scan 2. Its stored depths 103 and 153 stay in the
        // layers, so an export that ignored the mask would show them.
        maskAScan(segmentation, 0, 2);
        return segmentation;
    }

    // Replaces a file that is already there. An ASSERT in here leaves only this helper, not the
    // calling test. The file is closed on return, so the content is on disk before the caller goes
    // on.
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }

    // 16-bit little-endian values of a raw file.
    static std::vector<unsigned> uint16sOf(const QByteArray& bytes)
    {
        std::vector<unsigned> values;
        // The bytes go through unsigned char because a plain char may be signed, and 0xFF would
        // then spread ones over the upper bits. The bytes 2c 01 give 0x2c + 0x01 * 256 = 300. The
        // loop condition leaves out an odd last byte.
        for (int i = 0; i + 1 < bytes.size(); i += 2)
            values.push_back(unsigned(static_cast<unsigned char>(bytes[i]))
                             | unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8);
        return values;
    }

    using Export = std::function<void(const OCTScanSegPtr&, const QString&)>;
    // The names are also the function names that the error messages contain, so they must match
    // exactly. The lambdas leave out the optional list of written files, since a default argument
    // is not available through a std::function.
    static std::vector<std::pair<const char*, Export>> folderExports()
    {
        return {{"writeLayersCSV", [](auto& s, auto& f) { OCTScanUtils::writeLayersCSV(s, f); }},
                {"writeLayersRawUInt16", [](auto& s, auto& f) { OCTScanUtils::writeLayersRawUInt16(s, f); }},
                {"writeThicknessCSV", [](auto& s, auto& f) { OCTScanUtils::writeThicknessCSV(s, f); }}};
    }
};

// Error messages start with the source file and the qualified function name, so moving or renaming
// a writer changes the texts expected here.
const std::string utilsPrefix = "OCTScan/src/data/OCTScanUtils.cpp::krv::oct::OCTScanUtils::";

std::vector<double> numbersOf(const std::string& text)
{
    std::istringstream in(text);
    std::vector<double> numbers;
    double value;
    // Reading ends at the first text that is not a number, without an error, so callers have to
    // check how many values came back.
    while (in >> value)
        numbers.push_back(value);
    return numbers;
}

} // namespace

TEST_F(ExportFiles, LayerCSVHasATabAfterEveryFieldAndMinusOneWhereMasked)
{
    const OCTScanSegPtr segmentation = threeByFour();
    // The old content is longer than the new one, so a file overwritten in place without being
    // shortened would keep a tail of x.
    writeFile(path("layer_ILM.csv"), QByteArray(5000, 'x'));
    OCTScanUtils::writeLayersCSV(segmentation, folder());

    EXPECT_EQ(files(), (QStringList{"layer_BM.csv", "layer_ILM.csv"}));
    EXPECT_EQ(contentOf(path("layer_ILM.csv")),
              "101\t102\t-1\t99\t\n"
              "0\t255\t300\t495\t\n"
              "7\t8\t9\t10\t\n")
        << "an older file is replaced, not appended to";
    EXPECT_EQ(contentOf(path("layer_BM.csv")),
              "151\t152\t-1\t149\t\n"
              "50\t305\t350\t495\t\n"
              "57\t58\t59\t60\t\n");
}

TEST_F(ExportFiles, RawLayersAreSixteenBitLittleEndianWithAllOnesWhereMasked)
{
    const OCTScanSegPtr segmentation = segment(makeScan(2, 2, 512));
    setLayer(segmentation, "ILM", {{0, 255}, {300, 77}});
    // The 65534 belongs to the A-scan masked below, so it must come out as 0xFFFF, the mark for
    // masked values, and not as stored.
    setLayer(segmentation, "BM", {{511, 256}, {1, 65534}});
    maskAScan(segmentation, 1, 1);
    OCTScanUtils::writeLayersRawUInt16(segmentation, folder());

    EXPECT_EQ(files(), (QStringList{"layer_BM.raw", "layer_ILM.raw"}));
    const QByteArray ilm = contentOf(path("layer_ILM.raw"));
    // There is no header, and the B-scans follow one another: 0 is 00 00, 255 is ff 00, 300 =
    // 0x012c is 2c 01, and the masked 77 becomes ff ff.
    EXPECT_EQ(ilm, QByteArray::fromHex("0000ff002c01ffff"));
    EXPECT_EQ(uint16sOf(ilm), (std::vector<unsigned>{0, 255, 300, 0xFFFF}));
    EXPECT_EQ(uint16sOf(contentOf(path("layer_BM.raw"))), (std::vector<unsigned>{511, 256, 1, 0xFFFF}));
}

TEST_F(ExportFiles, EachFolderWriterNamesTheFilesItWroteAlsoBeforeAFailure)
{
    using Writer = std::function<void(const OCTScanSegPtr&, const QString&, QStringList*)>;
    struct Case
    {
        const char* what;
        Writer write;
        // A file of the export, which a folder of that name keeps from being
        // written.
        QString blocked;
    };
    const Case cases[] = {
        {"writeLayersCSV", &OCTScanUtils::writeLayersCSV, "layer_BM.csv"},
        {"writeLayersRawUInt16", &OCTScanUtils::writeLayersRawUInt16, "layer_ILM.raw"},
        {"writeThicknessCSV", &OCTScanUtils::writeThicknessCSV, "thickness_ILM_BM.csv"},
    };
    const OCTScanSegPtr segmentation = threeByFour();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QDir whole(path(QString(c.what) + "-whole"));
        const QDir blocked(path(QString(c.what) + "-blocked"));
        // Making a directory with the name of the export file blocks just that file, while the
        // others can still be written. Each writer has its own pair of folders, so no listing
        // contains the files of another writer.
        ASSERT_TRUE(whole.mkpath(".") && blocked.mkpath(c.blocked));

        QStringList written;
        c.write(segmentation, whole.path(), &written);
        // The order in which the files are written is left open, so the list is sorted before it
        // is compared with the folder listing by name. Hidden files are listed too, to catch
        // temporary ones left behind.
        written.sort();
        EXPECT_FALSE(written.isEmpty());
        EXPECT_EQ(written, whole.entryList(QDir::Files | QDir::Hidden, QDir::Name));

        // Names from the successful run would otherwise mix with those of the failing one.
        written.clear();
        EXPECT_THROW(c.write(segmentation, blocked.path(), &written), krv::IOFailure);
        written.sort();
        // The list must match the folder whether the blocked file came first or last. The blocking
        // directory itself is no file, so the listing omits it.
        EXPECT_EQ(written, blocked.entryList(QDir::Files | QDir::Hidden, QDir::Name));
        EXPECT_FALSE(written.contains(c.blocked));
    }
}

TEST_F(ExportFiles, ThicknessIsInMicrometresBetweenConsecutiveBoundariesInDepthOrder)
{
    const OCTScanSegPtr segmentation = segment(makeScan(1, 3, 496, 0.0039));
    // Stored out of depth order, IRPE before ISe, with a coarse one between.
    setLayer(segmentation, "BM", {{300, 300, 300}});
    setLayer(segmentation, "IRPE", {{280, 290, 270}});
    setLayer(segmentation, "ISeCoarse", {{1, 1, 1}});
    setLayer(segmentation, "ILM", {{100, 150, 100}});
    setLayer(segmentation, "ISe", {{250, 250, 250}});
    maskAScan(segmentation, 0, 2);
    OCTScanUtils::writeThicknessCSV(segmentation, folder());

    // Four boundaries give three files, one for each neighbouring pair. The coarse boundary takes
    // no part, or it would appear in a file name.
    EXPECT_EQ(files(), (QStringList{"thickness_ILM_ISe.csv", "thickness_IRPE_BM.csv",
                                    "thickness_ISe_IRPE.csv"}));
    // 150 rows x 3.9 um; 50 rows give 195 exactly in single precision.
    EXPECT_EQ(contentOf(path("thickness_ILM_ISe.csv")), "585\t390\t-1\t\n");
    // The depths 280 and 290 less 250 are 30 and 40 rows, and at 3.9 um a row that makes 117 and
    // 156.
    EXPECT_EQ(contentOf(path("thickness_ISe_IRPE.csv")), "117\t156\t-1\t\n");
    EXPECT_EQ(contentOf(path("thickness_IRPE_BM.csv")), "78\t39\t-1\t\n");
}

TEST_F(ExportFiles, ThicknessFieldsUseTheShortestOfSixSignificantDigits)
{
    const OCTScanSegPtr segmentation = segment(makeScan(1, 4, 496, 0.0039));
    setLayer(segmentation, "ILM", {{100, 100, 100, 100}});
    setLayer(segmentation, "GCL", {{150, 101, 100, 1100}});
    OCTScanUtils::writeThicknessCSV(segmentation, folder());
    // The differences are 50, 1, 0 and 1000 rows. Zero thickness is written as 0 and not as the -1
    // of a masked A-scan, and no field has padding zeros or an exponent. The depth 1100 lies
    // beyond the image's 496 rows and is still used as it is.
    EXPECT_EQ(contentOf(path("thickness_ILM_GCL.csv")), "195\t3.9\t0\t3900\t\n");
}

TEST_F(ExportFiles, ThicknessOfASingleBoundaryWritesNothing)
{
    const OCTScanSegPtr segmentation = segment(makeScan(1, 3, 64));
    setLayer(segmentation, "ILM", {{1, 2, 3}});
    // If coarse boundaries counted, this one would make a pair with ILM and a file would appear.
    setLayer(segmentation, "ILMcoarse", {{5, 5, 5}});
    OCTScanUtils::writeThicknessCSV(segmentation, folder());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(ExportFiles, FolderExportsCheckTheirInputsBeforeWritingAnything)
{
    // This segmentation exists but has no scan, which is a separate check from the null pointer.
    const OCTScanSegPtr unbound(new OCTScanSegmentation);
    const OCTScanSegPtr segmentation = threeByFour();
    for (const auto& folderExport : folderExports()) {
        // Lambdas capture variables, not the names of a structured binding.
        const auto& name = folderExport.first;
        const auto& write = folderExport.second;
        const std::string prefix = utilsPrefix + name + ": ";
        EXPECT_EQ(messageOf<krv::Assertion>([&] { write(OCTScanSegPtr(), folder()); }),
                  prefix + "OCT scan segmentation is null.");
        EXPECT_EQ(messageOf<krv::Assertion>([&] { write(unbound, folder()); }), prefix + "OCT scan is null.");
        // The empty path matters most: it must be refused, not taken for the working directory,
        // which the last check of this test looks at.
        for (const QString& missing : {path("missing"), QString(), path("missing/deeper")}) {
            EXPECT_EQ(messageOf<krv::IOFailure>([&] { write(segmentation, missing); }),
                      prefix + "Directory does not exist.")
                << name << " into \"" << missing.toStdString() << "\"";
        }
        // A path that exists but is a plain file has to fail like a missing one. It is removed
        // again because the folder must be empty at the end.
        writeFile(path("plain"), "x");
        EXPECT_EQ(messageOf<krv::IOFailure>([&] { write(segmentation, path("plain")); }),
                  prefix + "Directory does not exist.");
        QFile::remove(path("plain"));
    }
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(QDir::current().entryList({"layer_*", "thickness_*"}, QDir::Files).isEmpty());
}

TEST_F(ExportFiles, ExportsIntoAReadOnlyFolderFailAndLeaveNothingBehind)
{
    const OCTScanSegPtr segmentation = threeByFour();
    ASSERT_TRUE(QDir(folder()).mkdir("locked"));
    const QString locked = path("locked");
    writeFile(locked + "/layer_ILM.csv", "older");
    // The child gives up root's rights, which would ignore the permissions.
    chmod(QFile::encodeName(folder()).constData(), 0755);
    // The older file itself may be written by anyone, so the folder's permissions alone stand in
    // the way. A writer that fell back to overwriting the file directly would succeed here and
    // lose the old content.
    chmod(QFile::encodeName(locked + "/layer_ILM.csv").constData(), 0666);
    chmod(QFile::encodeName(locked).constData(), 0555);
    // Runs in the child only, since the process cannot take root's rights back afterwards. Code 3
    // tells a failed change of user from a failed export, and _exit() ends the child without
    // running the exit handlers it shares with the parent.
    const auto dropRoot = [] {
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(3);
    };
    const std::vector<std::function<void()>> exports = {
        [&] { OCTScanUtils::writeLayersCSV(segmentation, locked); },
        [&] { OCTScanUtils::writeLayersRawUInt16(segmentation, locked); },
        [&] { OCTScanUtils::writeThicknessCSV(segmentation, locked); },
        [&] { OCTScanUtils::writeMetaImage(segmentation->getOCTScan(), locked + "/scan.mhd"); },
        [&] { OCTScanUtils::writeMetaImage(segmentation, locked + "/labels.mhd"); },
    };
    for (std::size_t i = 0; i < exports.size(); ++i) {
        const auto namingTheFolder = [&] {
            try {
                exports[i]();
            } catch (const krv::IOFailure& error) {
                // Only the exit code reaches the parent: a message that does
                // not name the file fails with a code of its own.
                if (std::string(error.what()).find(locked.toStdString() + "/") == std::string::npos)
                    _exit(4);
                // The exception has to travel on, because exitCodeInChild() reports 0 for the
                // expected type.
                throw;
            }
        };
        EXPECT_EQ(exitCodeInChild<krv::IOFailure>(dropRoot, namingTheFolder), 0) << "export " << i;
    }
    // The write permission comes back so that the folder can be emptied when the test is over.
    chmod(QFile::encodeName(locked).constData(), 0755);
    EXPECT_EQ(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList{"layer_ILM.csv"});
    EXPECT_EQ(contentOf(locked + "/layer_ILM.csv"), "older");
}

TEST_F(ExportFiles, AFailedWriteNamesTheFileAndKeepsTheOlderOne)
{
    // 20 B-scans of 200 A-scans: each layer file is far beyond the limit.
    const OCTScanSegPtr segmentation = segment(makeScan(20, 200, 496));
    // Each B-scan gives 200 fields of 4 bytes and a newline, 801 bytes, so the file would have
    // 16020 bytes against the limit of 4096 set below.
    std::vector<std::vector<unsigned short>> rows(20, std::vector<unsigned short>(200, 123));
    setLayer(segmentation, "ILM", rows);
    writeFile(path("layer_ILM.csv"), "older");

    const int code = exitCodeInChild<krv::IOFailure>(
        [] {
            // The file-size limit stands in for a full disk: writes beyond it
            // fail with EFBIG instead of raising the signal.
            std::signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limit are both lowered, and an ordinary process cannot raise the hard
            // one again, so this too is confined to the child.
            const rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
        },
        [&] {
            try {
                OCTScanUtils::writeLayersCSV(segmentation, folder());
            } catch (const krv::IOFailure& error) {
                // The message reaches the parent through the exit code only;
                // check it here and fail differently when it is wrong.
                if (std::string(error.what()).find(path("layer_ILM.csv").toStdString()) == std::string::npos)
                    _exit(4);
                throw;
            }
        });
    EXPECT_EQ(code, 0);
    // Neither a cut-off file nor a temporary one may remain beside the older file.
    EXPECT_EQ(files(), QStringList{"layer_ILM.csv"});
    EXPECT_EQ(contentOf(path("layer_ILM.csv")), "older");
}

TEST_F(ExportFiles, TheFailureTextNamesTheFile)
{
    const OCTScanSegPtr segmentation = threeByFour();
    // A folder where the file should go cannot be replaced by a file.
    ASSERT_TRUE(QDir(folder()).mkdir("layer_ILM.csv"));
    const std::string message =
        messageOf<krv::IOFailure>([&] { OCTScanUtils::writeLayersCSV(segmentation, folder()); });
    // Searching backwards from position 0 tests whether the message starts with this text. The
    // system's own reason follows the colon and is left open.
    EXPECT_EQ(message.rfind(utilsPrefix + "writeLayersCSV: Could not write the file \"" +
                                path("layer_ILM.csv").toStdString() + "\": ",
                            0),
              0u)
        << message;
}

TEST_F(ExportFiles, ScanVolumeOfAGeneratedExportReadsBackWithItsSpacing)
{
    createOCTDecoderHeidelbergXMLFactory();
    // Three different sizes make swapped axes visible in DimSize and in the pixel comparison.
    krv::test::ExportShape shape;
    shape.bScans = 8;
    shape.aScans = 128;
    shape.rows = 192;
    ASSERT_TRUE(QDir(folder()).mkdir("export"));
    const krv::test::ExportTruth truth = krv::test::writeSyntheticExport(path("export"), shape);
    OCTScanPtr scan(new OCTScan);
    scan->setUri("OCTScanURI", krv::URI(truth.scanUri()));
    scan->ensureLoaded();

    OCTScanUtils::writeMetaImage(scan, path("scan.mhd"));
    const krv::test::MetaImageFile read = krv::test::readMetaImage(path("scan.mhd"));
    // The test stops here on an incomplete file, because at() throws for a field that is missing.
    ASSERT_TRUE(read.complete);
    EXPECT_EQ(read.fields.at("ObjectType"), "Image");
    EXPECT_EQ(read.fields.at("NDims"), "3");
    EXPECT_EQ(read.fields.at("DimSize"), "128 192 8");
    EXPECT_EQ(read.fields.at("ElementByteOrderMSB"), "False");
    EXPECT_EQ(read.fields.at("ElementType"), "MET_UCHAR");
    // The spacings are compared as numbers, since their written digits may differ by rounding.
    const std::vector<double> spacing = numbersOf(read.fields.at("ElementSpacing"));
    ASSERT_EQ(spacing.size(), 3u);
    EXPECT_NEAR(spacing[0], shape.lateralSpacing, 1e-12);
    EXPECT_NEAR(spacing[1], shape.axialSpacing, 1e-12);
    EXPECT_NEAR(spacing[2], shape.bScanSpacing, 1e-12);

    ASSERT_EQ(read.data.size(), std::size_t(128 * 192 * 8));
    const QList<krv::ImagePtr> images = scan->getBScanImagesConst();
    for (int z = 0; z < 8; ++z) {
        const auto* pixels = static_cast<const char*>(images[z]->getData());
        // One byte per voxel and x running fastest make each B-scan a block of 128 * 192 = 24576
        // bytes, so B-scan 1 starts at byte 24576.
        EXPECT_EQ(read.data.compare(std::size_t(z) * 128 * 192, 128 * 192, pixels, 128 * 192), 0)
            << "B-scan " << z;
    }
}

TEST_F(ExportFiles, LabelVolumeIsWrittenAsMetaImage)
{
    const OCTScanSegPtr segmentation = segment(makeScan(2, 3, 4));
    // Rows above the boundary get label 1, rows from the boundary down get 2. Depth 1 gives 1, 2,
    // 2, 2 down the A-scan, depth 0 gives 2 throughout, and depth 4, equal to the number of rows,
    // gives 1 throughout. A masked A-scan is 0 in every row.
    setLayer(segmentation, "ILM", {{1, 2, 3}, {0, 4, 1}});
    maskAScan(segmentation, 1, 2);
    OCTScanUtils::writeMetaImage(segmentation, path("labels.mhd"));
    const krv::test::MetaImageFile read = krv::test::readMetaImage(path("labels.mhd"));
    ASSERT_TRUE(read.complete);
    EXPECT_EQ(read.fields.at("DimSize"), "3 4 2");
    EXPECT_EQ(read.fields.at("ElementSpacing"), "0.01 0.0039 0.05");
    // x fastest, then rows, then B-scans.
    const std::string expected = std::string("\1\1\1"
                                             "\2\1\1"
                                             "\2\2\1"
                                             "\2\2\2"
                                             "\2\1\0"
                                             "\2\1\0"
                                             "\2\1\0"
                                             "\2\1\0",
                                             24);
    // The expected text is built with its length of 3 * 4 * 2 = 24, since its zero bytes would
    // otherwise end it early.
    EXPECT_EQ(read.data, expected);
}

TEST_F(ExportFiles, MetaImageExportsRefuseMissingItems)
{
    EXPECT_EQ(messageOf<krv::Assertion>([&] { OCTScanUtils::writeMetaImage(OCTScanPtr(), path("s.mhd")); }),
              utilsPrefix + "writeMetaImage: OCT scan is null.");
    // The typed null pointer selects the overload for segmentations. It makes the label volume
    // first, so the message names getLabelVolume and not writeMetaImage.
    EXPECT_EQ(messageOf<krv::Assertion>([&] { OCTScanUtils::writeMetaImage(OCTScanSegPtr(), path("s.mhd")); }),
              utilsPrefix + "getLabelVolume: OCT segmentation is null.");
    EXPECT_TRUE(files().isEmpty());
}
