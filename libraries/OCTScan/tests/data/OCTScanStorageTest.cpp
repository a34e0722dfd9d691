// A scan through a real patient repository: only its identity and URIs are
// stored, the pixels come back from the export on demand.

#include "data/OCTScan.h"

#include "Data/Patient.h"
#include "Data/Study.h"
#include "FileIO.h"
#include "IO/DataIOManager.h"
#include "RepositoryFixture.h"
#include "ScriptedDecoder.h"
#include "XMLDataTreeIO.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using krv::test::RepositoryTest;
using krv::test::ScriptedDecoder;

TEST_F(RepositoryTest, OCTScanKeepsIdentityAndURIsButNotPixels)
{
    // As the program does: the plug-in library's transport and codec.
    createFileIOFactory();
    // Both factories and the decoder are in place before the first load or store, which rely on
    // them.
    createXMLDataTreeIOFactory();
    ScriptedDecoder::registerOnce();
    ScriptedDecoder::script() = krv::test::volumeScript(2, 8, 4, {0, 0}, {0.01, 0}, {0, 0.1});

    DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^Jane");
    patient->setId("Doe^Jane");
    auto* study = new Study;
    study->setId("visit");
    patient->addStudy(study, true);
    auto* scan = new OCTScan;
    // The space in the path and the query are there on purpose: both have to come through storing
    // and loading unchanged.
    const krv::URI exportUri("file++octtest:/exports/HRA_XML_1/scan 1.xml?seriesId=42");
    const krv::URI sliceUri("file++dummy:/exports/HRA_XML_1/b0.png");
    scan->setUri("OCTScanURI", exportUri);
    scan->setUri("SliceImage0", sliceUri);
    study->addData(scan, "macula", true);
    // Loaded before storing, so that the unloaded state after the reload proves that the pixels
    // were left out of the file and not merely missing from the start.
    scan->ensureLoaded();
    ASSERT_EQ(scan->getNrOfBScans(), 2u);
    const QString guid = scan->getGUID();

    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    DataPointer<Patient> loaded;
    ASSERT_EQ(DataIOManager::loadPatient(patient->location(), loaded), CaError::nullError);
    ASSERT_FALSE(loaded.isNull());
    Study* loadedStudy = loaded->getStudy("visit");
    ASSERT_NE(loadedStudy, nullptr);
    OCTScanPtr reloaded(loadedStudy->getData("macula"));
    ASSERT_FALSE(reloaded.isNull());

    EXPECT_EQ(reloaded->getId(), "macula");
    EXPECT_EQ(reloaded->getGUID(), guid);
    const std::vector<krv::URI> uris = reloaded->getUris();
    // Exactly the two URIs set above, in the same order; loading the scan must not have added
    // others to what is stored.
    ASSERT_EQ(uris.size(), 2u);
    EXPECT_EQ(uris[0].toString(), exportUri.toString());
    EXPECT_EQ(QUrlQuery(uris[0]).queryItemValue("seriesId"), "42");
    EXPECT_EQ(uris[1].toString(), sliceUri.toString());
    EXPECT_FALSE(reloaded->isLoaded());
    // Asking a scan for its count does not load it, unlike the same call on a segmentation, which
    // decodes. Only ensureLoaded below brings the two B-scans back.
    EXPECT_EQ(reloaded->getNrOfBScans(), 0u);

    reloaded->ensureLoaded();
    EXPECT_EQ(reloaded->getNrOfBScans(), 2u);
}
