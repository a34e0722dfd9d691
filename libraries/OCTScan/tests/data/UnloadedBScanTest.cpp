// A B-scan whose image the decoder could not load ends the scan's load with
// a reason that names the B-scan, its file and why the file was not loaded:
// the message is what the user sees in the OCT tabs' boxes.

#include "data/OCTScan.h"

#include "Base/Exception.h"
#include "ExceptionText.h"
#include "ExportFixture.h"
#include "FileBytes.h"
#include "PngHeader.h"
#include "StdoutCapture.h"
#include "SyntheticExport.h"

#include <QFile>
#include <QFileInfo>


#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using krv::test::ExportShape;
using krv::test::ExportTest;
using krv::test::ExportTruth;
using krv::test::writeBytes;

namespace {

// The assertion text starts with the source file and function that raised it, so moving or
// renaming doBinLoad changes this prefix.
const std::string loadPrefix = "OCTScan/src/data/OCTScan.cpp::OCTScan::doBinLoad: ";

using UnloadedBScanTest = ExportTest;

TEST_F(UnloadedBScanTest, TheLoadNamesTheBScanItsFileAndWhyItWasNotLoaded)
{
    ExportShape shape;
    shape.bScans = 3;
    // The size 16 x 12 is repeated in the PNG header of the second case, so keep the two equal.
    shape.aScans = 16;
    shape.rows = 12;
    struct Case
    {
        const char* what;
        // Spoils B-scan 1 ("B2.png") of a fresh export; returns the reason.
        std::function<std::string(const ExportTruth&)> spoil;
    };
    // canonicalFilePath() is empty for a file that does not exist, so this works only while B2.png
    // is in place. The case that removes the file builds its path from the folder instead.
    const auto file = [](const ExportTruth& truth) {
        return QFileInfo(truth.folder + "/B2.png").canonicalFilePath().toStdString();
    };
    // Ordered by how far the load gets: first files that are there but unreadable, then a missing
    // file, then references that are incomplete or absent in the XML.
    const std::vector<Case> cases = {
        {"a file that is no image",
         [&](const ExportTruth& truth) {
             writeBytes(truth.folder + "/B2.png", "a text file of the device");
             return "the image " + file(truth) + " of the export is not loaded: its header declares no size";
         }},
        {"a picture whose rows are missing",
         [&](const ExportTruth& truth) {
             // The header is valid and declares the right size, so the size check passes and only
             // reading the rows fails.
             writeBytes(truth.folder + "/B2.png", krv::test::pngHeaderDeclaring(16, 12));
             return "the image " + file(truth) + " of the export is not loaded: it cannot be read as an image";
         }},
        {"a missing file",
         [&](const ExportTruth& truth) {
             QFile::remove(truth.folder + "/B2.png");
             return "the image " + truth.folder.toStdString()
                    + "/B2.png of the export is missing or is no file inside the export's folder";
         }},
        {"a reference to no file",
         [&](const ExportTruth& truth) {
             // Cuts the file name but leaves the folder and its final backslash, so there is a
             // reference that names no file.
             editXml(truth, "\\B2.png</ExamURL>", "\\</ExamURL>");
             return std::string("its image reference \"C:\\Exports\\Exam 1\\\" in the export names no file");
         }},
        {"image data without a reference",
         [&](const ExportTruth& truth) {
             // Removes only the reference; the surrounding ImageData element stays, unlike in the
             // last case.
             editXml(truth, "<ExamURL>C:\\Exports\\Exam 1\\B2.png</ExamURL>", "");
             return std::string("the export names no image file for it");
         }},
        {"an image without image data",
         [&](const ExportTruth& truth) {
             editXml(truth, "<ImageData><Extension>PNG</Extension><ExamURL>C:\\Exports\\Exam 1\\B2.png</ExamURL>"
                                 "</ImageData>",
                          "");
             return std::string("the export names no image data for it");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a newly written export, so the damage of the one before does not
        // carry over.
        const ExportTruth truth = writeExport(shape);
        const std::string reason = c.spoil(truth);
        OCTScanPtr scan(new OCTScan);
        scan->setUri("OCTScanURI", krv::URI(truth.scanUri()));
        std::string message;
        // Swallows what the failing load prints, and keeps the text of the assertion it throws.
        krv::test::stdoutOf([&] { message = krv::test::messageOf<krv::Assertion>([&] { scan->ensureLoaded(); }); });
        // B-scans count from 0 in the message and from 1 in the file names, so B2.png is BScan 1.
        EXPECT_EQ(message, loadPrefix + "BScan 1 has no image: " + reason + ".");
        // A failed load must not leave the scan marked as loaded.
        EXPECT_FALSE(scan->isLoaded());
    }
}

} // namespace
