// The sample repository that the tests of the patient-side widgets and of
// the patient manager stand on: what it stores must come back.

#include "SampleRepository.h"

#include "Base/URI.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "IO/DataIOManager.h"
#include "QtPrinters.h"
#include "SampleResult.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

using krv::test::SampleRepository;

namespace {

// Sorted, so that the comparisons do not depend on the order in which the items are returned; the
// expected lists have to be in sorted order too.
QStringList idsOf(const std::vector<Data*>& items)
{
    QStringList ids;
    for (const Data* item : items)
        ids << item->getId();
    ids.sort();
    return ids;
}

TEST(SampleRepository, StoresTwoPatientsThatLoadBackWithTheirItemsAndFiles)
{
    // Declared outside the block so that the paths outlive the sample, whose destructor removes
    // the files.
    QStringList files;
    {
        const SampleRepository sample;
        files = sample.binaryFiles();
        std::vector<krv::URI> stored;
        ASSERT_EQ(DataIOManager::patientList(stored), CaError::nullError);
        ASSERT_EQ(stored.size(), 2u);

        DataPointer<Patient> jane;
        ASSERT_EQ(DataIOManager::loadPatient(krv::URI::createFileURI("xml", SampleRepository::file(sample.jane())), jane),
                  CaError::nullError);
        EXPECT_EQ(jane->getCisId(), "000000000");
        EXPECT_EQ(idsOf(jane->getAllStudies()), QStringList({"Study_0", "Study_1"}));
        const Study* first = jane->getStudy("Study_0");
        std::vector<Data*> items;
        first->getAllData(items);
        EXPECT_EQ(idsOf(items), QStringList({"Fundus", "Scan"}));
        // The same vector is passed again and then holds "Segmentation" alone, so the call
        // replaces the earlier content instead of adding to it.
        first->getAllProcessData(items);
        EXPECT_EQ(idsOf(items), QStringList({"Segmentation"}));
        EXPECT_NE(dynamic_cast<SampleResult*>(items.front()), nullptr) << "process data loads as its own class";
        // This compares addresses among the sample's own objects; the patient loaded above is a
        // separate copy with other addresses.
        EXPECT_EQ(sample.segmentation()->getRegisteredDataItem(0), sample.jane()->getStudy("Study_0")->getData("Scan"));

        EXPECT_EQ(files.size(), 7);
        for (const QString& file : files)
            EXPECT_GT(QFileInfo(file).size(), 0) << file.toStdString();
    }
    std::vector<krv::URI> left;
    DataIOManager::patientList(left);
    // The block has ended and the sample is destroyed, so neither its patients nor its files may
    // remain for the next test.
    EXPECT_TRUE(left.empty()) << "the sample removes what it stored";
    for (const QString& file : files)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
}

} // namespace
