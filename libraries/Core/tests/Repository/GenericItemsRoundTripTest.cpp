// Every generic item class of the core through a real patient file.

#include "IO/DataIOManager.h"

#include "../Data/TestItem.h"
#include "Data/DataContainer.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "Data/TrackableData.h"
#include "Data/UnknownData.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "TransMatrix3d.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

using krv::test::RepositoryTest;
using krv::test::storedFormOf;

namespace {

// An item of a class that no factory of this program knows, as a stored
// tree gives it: it stands in for the class and keeps what it holds.
Data* itemOfUnknownClass()
{
    DataTree tree;
    // The class id "PluginVolume" is what makes this item unknown; the id "plugin volume" is the
    // one the test later finds it by.
    DataTreeNode* node = krv::test::addItemNode(tree.getRootNode(), "plugin volume", "PluginVolume");
    node->insertAttribute("Level", "3");
    // Markup characters in an attribute of an unknown class have to come back as plain text too.
    node->insertAttribute("Window", "40 <HU> & more");
    DataTreeNode* member = node->insertMemberNode("m_lut");
    // The nested member names a known class, so the unknown item holds a whole node below it and
    // not just attributes of its own.
    member->setClassId("KeyValueData");
    member->insertAttribute("Data::m_id", "lut");
    member->insertAttribute("DataVersion", "3");
    member->insertAttribute("UriNo", "0");
    member->insertAttribute("Count", "0");
    QMap<QString, Data*> loadedItems;
    CaError error;
    Data* item = TestItem::loadFromNode(node, loadedItems, error);
    // An ASSERT cannot stand here, because it returns without a value and this function returns a
    // pointer. The tree ends with the function, while the item goes on to the study.
    EXPECT_EQ(error, CaError::nullError);
    return item;
}

// A patient with one study that holds one item of every generic class.
DataPointer<Patient> patientWithEveryItem()
{
    DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^Jane");
    patient->setSex(Patient::Female);
    patient->setCisId("0042");
    patient->setBirthDate(QDate(1970, 3, 4));
    patient->setId("Doe^Jane");

    auto* study = new Study;
    study->setId("visit");
    study->setDate(QDate(2021, 6, 7));
    study->setTime(QTime(9, 30, 15, 120));
    study->setInstitution("Eye Clinic, Ward 3");
    patient->addStudy(study, true);

    auto* result = new ProcessData;
    result->setId("result");
    result->setUri("labels", krv::URI("file++raw:/binary/labels_1.2.3"));
    study->addProcessData(result, "", true);

    auto* volume = new TrackableData;
    volume->setId("volume");
    // Read as three rows of four, this is a quarter turn with an offset of 12.5, -3 and 0.25. It
    // is not symmetric, so swapped rows and columns would change it.
    volume->setRegistration(TransMatrix3d(0, -1, 0, 12.5, 1, 0, 0, -3, 0, 0, 1, 0.25));
    volume->setData2PatientTrans(TransMatrix3d::makeTranslate(1, 2, 3));
    volume->setReferenceName("Reference \"A\"");
    study->addData(volume, "", true);

    auto* values = new KeyValueData("values");
    values->setValue("Größe", "1.75 m");
    // The literal "&amp;" must come back as these five characters: unescaping once too often would
    // turn it into "&".
    values->setValue("note", "first line\nsecond line <b>&amp;</b>");
    values->setValue("empty", "");
    study->addData(values, "", true);

    auto* container = new DataContainer;
    container->setId("working set");
    // The container refers to the same volume that the study holds, under the id that heldIdsOf
    // later gives as "volume;".
    container->insertDataItem("volume", volume);
    study->addData(container, "", true);

    study->addData(itemOfUnknownClass(), "", true);
    return patient;
}

// Each id is followed by a semicolon, so an empty container gives an empty text. The cast to a
// reference throws std::bad_cast for an item of another class.
std::string heldIdsOf(const Data& item)
{
    std::string text;
    for (const QString& id : dynamic_cast<const DataContainer&>(item).getDataIds())
        text += id.toStdString() + ";";
    return text;
}

std::string nothing(const Data&)
{
    return {};
}

// Gives null when the study is missing, so that a failed load ends at the test's own check and not
// in a crash.
Data* inVisit(const Patient& patient, const char* id)
{
    Study* study = patient.getStudy("visit");
    return study ? study->getData(id) : nullptr;
}

} // namespace

TEST_F(RepositoryTest, EveryGenericItemComesBackFromAPatientFileAsItsOwnClass)
{
    struct Case
    {
        // A reference is enough, and needed: type_info cannot be copied, and its objects live
        // until the program ends.
        const std::type_info& type;
        // Run on the stored and on the loaded patient alike, so both sides of a comparison are
        // found the same way.
        std::function<Data*(const Patient&)> find;
        // What the stored form does not show, and what of it a load gives.
        std::function<std::string(const Data&)> extra;
        std::string extraAfterLoad;
    };
    const std::vector<Case> cases{
        {typeid(Patient), [](const Patient& patient) { return const_cast<Patient*>(&patient); }, &nothing, ""},
        {typeid(Study), [](const Patient& patient) { return patient.getStudy("visit"); }, &nothing, ""},
        {typeid(ProcessData), [](const Patient& patient) { return inVisit(patient, "result"); }, &nothing, ""},
        {typeid(TrackableData), [](const Patient& patient) { return inVisit(patient, "volume"); }, &nothing, ""},
        {typeid(KeyValueData), [](const Patient& patient) { return inVisit(patient, "values"); }, &nothing, ""},
        // A container is a working collection: it comes back empty.
        {typeid(DataContainer), [](const Patient& patient) { return inVisit(patient, "working set"); }, &heldIdsOf,
         ""},
        {typeid(UnknownData), [](const Patient& patient) { return inVisit(patient, "plugin volume"); }, &nothing, ""},
    };

    const DataPointer<Patient> stored = patientWithEveryItem();
    ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
    DataPointer<Patient> loaded;
    // Loads into a second patient from the location of the first, which therefore has to be stored
    // before this.
    const CaError error = DataIOManager::loadPatient(stored->location(), loaded);
    ASSERT_EQ(error, CaError::nullError) << error.toString();

    for (const Case& test : cases) {
        const Data* before = test.find(*stored);
        const Data* after = test.find(*loaded);
        ASSERT_TRUE(before && after) << test.type.name();
        // Were both the same object, the comparisons below would compare an item with itself and
        // prove nothing.
        EXPECT_NE(before, after);
        EXPECT_EQ(typeid(*after), test.type) << typeid(*after).name();
        EXPECT_EQ(storedFormOf(*after), storedFormOf(*before));
        EXPECT_EQ(test.extra(*after), test.extraAfterLoad) << test.type.name();
    }
    // The container was filled before the store, so its empty list after the load comes from the
    // round trip.
    EXPECT_EQ(heldIdsOf(*inVisit(*stored, "working set")), "volume;");
}
