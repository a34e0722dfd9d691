// Patients: their fields, studies, head record and stored form.

#include "Data/Patient.h"

#include "Data/DataPointer.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "Data/Study.h"
#include "QtPrinters.h"
#include "StdoutCapture.h"
#include "TestItem.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using krv::test::addItemNode;
using krv::test::addReferenceNode;
using krv::test::itemNode;
using krv::test::savedTree;

namespace {

using Attributes = std::map<QString, QString>;

// A stored patient node with the base attributes and the given ones.
DataTreeNode* addPatientNode(DataTree& tree, const Attributes& attributes)
{
    DataTreeNode* node = addItemNode(tree.getRootNode(), "Patient", "Patient");
    for (const auto& attribute : attributes)
        node->insertAttribute(attribute.first, attribute.second);
    return node;
}

// Returns a value, so it uses EXPECT_EQ; the ASSERT macros return without one and compile only in
// void functions. A failed load is therefore recorded and the caller still gets the pointer to
// check.
DataPointer<Patient> loadedFrom(DataTreeNode* node)
{
    QMap<QString, Data*> loadedItems;
    CaError error;
    DataPointer<Patient> patient(TestItem::loadFromNode(node, loadedItems, error));
    EXPECT_EQ(error, CaError::nullError) << error.toString();
    return patient;
}

DataPointer<Patient> loadedWith(const Attributes& attributes)
{
    // The tree is gone once this function returns, so the patient handed back must not depend on
    // its nodes.
    DataTree tree;
    return loadedFrom(addPatientNode(tree, attributes));
}

// The baseline the tests vary one attribute at a time, so that a changed result can be put down to
// that attribute.
const Attributes validPatient{{"m_name", "Doe^Jane"}, {"m_sex", "1"}, {"m_id", "0042"},
                              {"m_birthDate", "1970-03-04"}};

// Works on its own copy of the map, which leaves the shared baseline as it was; an attribute
// already there is replaced.
Attributes with(Attributes attributes, const QString& id, const QString& value)
{
    attributes[id] = value;
    return attributes;
}

Attributes without(Attributes attributes, const QString& id)
{
    attributes.erase(id);
    return attributes;
}

} // namespace

TEST(Patient, SexIsReadAsAnUnsignedNumberAndShownAsText)
{
    struct Case
    {
        const char* stored;
        Patient::Sex sex;
        const char* text;
    };
    // Numbers outside the known ones, negative numbers and text all give Unknown, and the patient
    // still loads.
    const Case cases[] = {
        {"0", Patient::Unknown, "Unknown"}, {"1", Patient::Female, "Female"}, {"2", Patient::Male, "Male"},
        {"3", Patient::Unknown, "Unknown"}, {"-1", Patient::Unknown, "Unknown"},
        {"two", Patient::Unknown, "Unknown"}, {"", Patient::Unknown, "Unknown"},
    };
    for (const Case& c : cases) {
        const DataPointer<Patient> patient = loadedWith(with(validPatient, "m_sex", c.stored));
        ASSERT_TRUE(patient) << c.stored;
        EXPECT_EQ(patient->getSex(), c.sex) << c.stored;
        EXPECT_EQ(patient->metaInformation().value("sex"), c.text) << c.stored;
    }
}

TEST(Patient, BirthDatesAreReadInTheIsoAndTheTextForm)
{
    struct Case
    {
        const char* stored;
        QDate date;
    };
    // A date in another form, such as day.month.year, or an empty one gives a null date and
    // doesn't stop the load.
    const Case cases[] = {
        {"1970-03-04", QDate(1970, 3, 4)},
        // Older files hold Qt's text form.
        {"Wed Mar 4 1970", QDate(1970, 3, 4)},
        {"04.03.1970", QDate()},
        {"", QDate()},
    };
    for (const Case& c : cases) {
        const DataPointer<Patient> patient = loadedWith(with(validPatient, "m_birthDate", c.stored));
        ASSERT_TRUE(patient) << c.stored;
        EXPECT_EQ(patient->getBirthDate(), c.date) << c.stored;
    }
    // A missing attribute ends the same way as an unreadable one, with a null date.
    EXPECT_TRUE(loadedWith(without(validPatient, "m_birthDate"))->getBirthDate().isNull());
}

TEST(Patient, LoadingTakesTheNameAsIdAndToleratesMissingOptionalFields)
{
    const DataPointer<Patient> patient = loadedWith(validPatient);
    EXPECT_EQ(patient->getName(), "Doe^Jane");
    EXPECT_EQ(patient->getId(), "Doe^Jane");
    EXPECT_EQ(patient->getCisId(), "0042");

    // The name is required but may be empty: the attribute is present here, so the load succeeds
    // and the ID is empty too. The ID number and birth date are left out altogether.
    const DataPointer<Patient> sparse = loadedWith({{"m_name", ""}, {"m_sex", "2"}});
    EXPECT_EQ(sparse->getId(), "");
    EXPECT_EQ(sparse->getCisId(), "");
    EXPECT_TRUE(sparse->getBirthDate().isNull());
}

TEST(Patient, RequiredFieldsMissingThrow)
{
    // Either field missing ends in an exception, not in an error code, so the error argument is
    // not looked at.
    for (const char* required : {"m_name", "m_sex"}) {
        DataTree tree;
        DataTreeNode* node = addPatientNode(tree, without(validPatient, required));
        QMap<QString, Data*> loadedItems;
        CaError error;
        EXPECT_THROW(TestItem::loadFromNode(node, loadedItems, error), std::exception) << required;
    }
    EXPECT_EQ(TestItem::alive(), 0);
}

TEST(Patient, FieldsAndStudiesSurviveSavingAndLoading)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName("Roe^Richard");
    patient->setSex(Patient::Male);
    patient->setCisId("17");
    patient->setBirthDate(QDate(1981, 12, 31));
    auto* study = new Study;
    study->setId("visit");
    // The second argument marks the study as persistent. The one added with false below is left
    // out of the stored form, which is why a single study comes back.
    patient->addStudy(study, true);
    auto* scratch = new Study;
    scratch->setId("scratch");
    patient->addStudy(scratch, false);

    const DataTree tree = savedTree(*patient);
    const DataTreeNode* node = itemNode(tree);
    EXPECT_EQ(node->getAttribute("m_name"), "Roe^Richard");
    EXPECT_EQ(node->getAttribute("m_sex"), "2");
    EXPECT_EQ(node->getAttribute("m_id"), "17");
    // The birth date is written in the form its reader and the head record use.
    EXPECT_EQ(node->getAttribute("m_birthDate"), "1981-12-31");

    const DataPointer<Patient> loaded = loadedFrom(itemNode(tree));
    EXPECT_EQ(loaded->getName(), "Roe^Richard");
    EXPECT_EQ(loaded->getSex(), Patient::Male);
    EXPECT_EQ(loaded->getCisId(), "17");
    EXPECT_EQ(loaded->getBirthDate(), QDate(1981, 12, 31));
    // Loading restores the identity of the saved patient, whereas copying one gives a new GUID.
    EXPECT_EQ(loaded->getGUID(), patient->getGUID());
    ASSERT_EQ(loaded->studyCount(), 1);
    EXPECT_NE(loaded->getStudy("visit"), nullptr);
}

TEST(Patient, StudiesInMemberNodesAreAttachedAndOtherMembersLetGo)
{
    DataTree tree;
    DataTreeNode* node = addPatientNode(tree, validPatient);
    // An old study (no version, so no id of its own) and an item that is no study.
    DataTreeNode* oldStudy = node->insertMemberNode("firstVisit");
    oldStudy->setClassId("Study");
    // UriNo gets "0" and the rest stay empty. Wrapping the literal in QString makes this a
    // comparison of text, not of pointers.
    for (const char* attribute : {"UriNo", "m_date", "m_time", "m_institution"})
        oldStudy->insertAttribute(attribute, attribute == QString("UriNo") ? "0" : "");
    // This member becomes an item that is no study, so the patient doesn't keep it. Its child
    // "detail" lets the test tell later that the whole item was loaded again.
    DataTreeNode* other = node->insertMemberNode("note");
    other->setClassId("TestItem");
    other->insertAttribute("UriNo", "0");
    addItemNode(other, "detail");
    // A study stored as child that refers to the item that is let go of.
    DataTreeNode* visit = addItemNode(node, "visit", "Study");
    for (const char* attribute : {"m_date", "m_time", "m_institution"})
        visit->insertAttribute(attribute, "");
    // The path leads to the "note" member inside the patient node, the same node whose first item
    // is let go.
    addReferenceNode(visit, "note", "/Patient/note/");

    {
        const DataPointer<Patient> patient = loadedFrom(node);
        // The two are "firstVisit" from the member node and "visit" from the child node; "note"
        // isn't counted.
        ASSERT_EQ(patient->studyCount(), 2);
        Study* study = patient->getStudy("firstVisit");
        ASSERT_NE(study, nullptr);
        EXPECT_TRUE(patient->isStudyPersistent(study));
        // The reference is loaded afresh, not taken from the item let go of.
        Data* note = patient->getStudy("visit")->getData("note");
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->childrenCount(), 1);
        // The two live items are the note held by "visit" and its child. Had the first note been
        // kept as well, the number would be higher.
        EXPECT_EQ(TestItem::alive(), 2);
    }
    // The patient went out of scope with the block above, and its study, the note and the note's
    // child went with it.
    EXPECT_EQ(TestItem::alive(), 0);
}

TEST(Patient, StudiesAreTheChildrenWhateverTheirClass)
{
    DataPointer<Patient> patient(new Patient);
    auto* study = new Study;
    study->setId("s");
    auto* other = new TestItem("t");
    patient->addStudy(study, true);
    // A child that is no Study counts in studyCount() and getAllStudies(), but getStudy() returns
    // null for it. Callers can't assume that the count equals the number of studies they can fetch
    // by ID.
    patient->addChild(other, false);

    EXPECT_EQ(patient->studyCount(), 2);
    EXPECT_EQ(patient->getAllStudies().size(), 2u);
    EXPECT_EQ(patient->getStudy("s"), study);
    EXPECT_EQ(patient->getStudy("t"), nullptr);
    EXPECT_EQ(patient->getStudy("none"), nullptr);
    EXPECT_TRUE(patient->isStudyPersistent("s"));
    EXPECT_FALSE(patient->isStudyPersistent("t"));
    patient->setStudyPersistent(study, false);
    EXPECT_FALSE(patient->isStudyPersistent(study));

    // The call still returns the ID but also prints a notice to standard output, so it runs inside
    // the capture.
    const std::string log = krv::test::stdoutOf([&] { EXPECT_EQ(patient->getStudyId(study), "s"); });
    EXPECT_NE(log.find("Patient::getStudyId() is obsolete as Data carries its own ID"), std::string::npos);

    // Removal by ID works for the child that getStudy() wouldn't return, and leaves only "s".
    patient->removeStudy("t");
    EXPECT_EQ(patient->studyCount(), 1);
    patient->removeAllStudies();
    EXPECT_EQ(patient->studyCount(), 0);
}

TEST(Patient, HeadRecordCopiesAndIdentity)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName("A");
    patient->setCisId("7");
    patient->setSex(Patient::Female);
    patient->setLocation(krv::URI("file++xml:/repo/patient_1.xml"));
    patient->addStudy(new Study, true);

    // An unset birth date is present in the record as an empty value. Equality includes the number
    // of pairs, so a further key in the record would fail the comparison.
    MetaInformation expected("Patient");
    expected.setValue("id", "7");
    expected.setValue("name", "A");
    expected.setValue("sex", "Female");
    expected.setValue("birthDate", "");
    EXPECT_EQ(patient->metaInformation(), expected);

    // A copy takes over the fields but not the studies, the location or the GUID, so it stands as
    // a new patient that has not been stored anywhere.
    const DataPointer<Patient> copy(new Patient(*patient));
    EXPECT_EQ(copy->getName(), "A");
    EXPECT_EQ(copy->getSex(), Patient::Female);
    EXPECT_EQ(copy->studyCount(), 0);
    EXPECT_NE(copy->getGUID(), patient->getGUID());
    EXPECT_FALSE(copy->location().isValid());

    EXPECT_TRUE(patient->isA("Patient"));
    EXPECT_TRUE(patient->isA("StorableData"));
    EXPECT_TRUE(patient->isA("Data"));
    EXPECT_FALSE(patient->isA("Configuration"));
    EXPECT_EQ(Patient::getMaxPatientID(), 999999999L);
    EXPECT_EQ(patient->toString(), "");
}
