/*
 * Checks how an item keeps two transforms and a reference name: when each counts as defined, what
 * is announced, and what is stored and loaded. The constants pair each transform with its expected
 * text, and the tests compare through that text. Saving goes through savedTree, while the tests of
 * faulty or repeated loading call recLoad on an item they hold. TransformAnnouncements has to be
 * attached before the calls it should record.
 */
#include "Data/TrackableData.h"

#include "Data/DataPointer.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "QtPrinters.h"
#include "StdoutCapture.h"
#include "TestItem.h"
#include "TextOf.h"

#include <QObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using krv::test::addItemNode;
using krv::test::itemNode;
using krv::test::ownAttributesOf;
using krv::test::savedTree;
using krv::test::textOf;
using testing::HasSubstr;

namespace {

// Loads into an item that the test holds, so that what a failed load left
// behind can be seen.
class OpenTrackableData : public TrackableData
{
public:
    using Data::recLoad;
};

// The transform events and signals of an item, in the order they come.
class TransformAnnouncements
{
public:
    // Passes this object as the argument that record gets back, so one object collects both events
    // and the signal in a single list.
    explicit TransformAnnouncements(TrackableData& item)
    {
        for (const char* event : {TrackableData::REGISTRATION_TRANS_CHANGED, TrackableData::DATA2PATIENT_TRANS_CHANGED})
            item.attach(event, &TransformAnnouncements::record, this);
        // With m_context as the receiver, Qt drops the connection when this object is destroyed.
        // m_context is declared after lines and is therefore destroyed first, so the lambda never
        // writes into a destroyed list.
        QObject::connect(&item, &TrackableData::registrationChangedSig, &m_context,
                         [this](TransMatrix3d registration) { lines.push_back("signal " + textOf(registration)); });
    }

    std::vector<std::string> lines;

private:
    // Static because it is passed as a plain function; self leads back to the object. The suffix "
    // with data" appears only for a non-null callData, so the bare event names expected below also
    // state that none is passed.
    static void record(CaSubject*, void* self, const char* event, void* callData)
    {
        static_cast<TransformAnnouncements*>(self)->lines.push_back(std::string(event)
                                                                    + (callData ? " with data" : ""));
    }

    QObject m_context;
};

// The twelve numbers are three rows of four, with the translation last in each row: 0.5, 2 and -3.
// The fractions used here are exact in binary, so the expected texts need no rounding.
const TransMatrix3d registration(1, 0, 0, 0.5, 0, -1, 0, 2, 0, 0, -1, -3);
const TransMatrix3d toPatient = TransMatrix3d::makeTranslate(10, 20.25, -30);
// Written out by hand instead of made with textOf, so that the stored form is compared with
// something independent.
const std::string registrationText = "[[1, 0, 0, 0.5], [0, -1, 0, 2], [0, 0, -1, -3]]";
const std::string toPatientText = "[[1, 0, 0, 10], [0, 1, 0, 20.25], [0, 0, 1, -30]]";
const std::string identityText = "[[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]]";

std::map<std::string, std::string> ownAttributesSavedBy(const TrackableData& item)
{
    // The temporary tree lives until the end of this full expression, long enough for the
    // attributes to be copied out of its node.
    return ownAttributesOf(itemNode(savedTree(item)));
}

} // namespace

TEST(TrackableData, ValuesAreDefinedBySettingThemAndAnnouncedByKind)
{
    TrackableData item;
    TransformAnnouncements announcements(item);
    // A scale of 2 is not the identity, so a getter that returns false but still writes a default
    // would be noticed.
    TransMatrix3d untouched = TransMatrix3d::makeScale(2, 2, 2);
    std::string name = "untouched";
    EXPECT_FALSE(item.getRegistration(untouched));
    EXPECT_FALSE(item.getData2PatientTrans(untouched));
    EXPECT_FALSE(item.getReferenceName(name));
    EXPECT_EQ(untouched, TransMatrix3d::makeScale(2, 2, 2));
    EXPECT_EQ(name, "untouched");

    item.setRegistration(registration);
    item.setData2PatientTrans(toPatient);
    // Setting the registration gives the event and then the signal, while the other transform
    // gives an event only, so three lines result from two calls.
    EXPECT_EQ(announcements.lines,
              (std::vector<std::string>{"IvRepresentationData::REGISTRATION_TRANS_CHANGED", "signal " + registrationText,
                                        "IvRepresentationData::DATA2PATIENT_TRANS_CHANGED"}));
    TransMatrix3d transform;
    EXPECT_TRUE(item.getRegistration(transform));
    EXPECT_EQ(textOf(transform), registrationText);
    EXPECT_TRUE(item.getData2PatientTrans(transform));
    EXPECT_EQ(textOf(transform), toPatientText);

    // Names are not announced; an empty one is no name.
    item.setReferenceName("Reference A");
    EXPECT_TRUE(item.getReferenceName(name));
    EXPECT_EQ(name, "Reference A");
    // Setting an empty name takes the definition back. The getter then leaves its argument alone,
    // which is why name still reads "Reference A".
    item.setReferenceName("");
    EXPECT_FALSE(item.isReferenceNameDefined());
    EXPECT_FALSE(item.getReferenceName(name));
    EXPECT_EQ(name, "Reference A");
    EXPECT_EQ(announcements.lines.size(), 3u);
}

TEST(TrackableData, OnlyDefinedValuesAreStoredBesideTheirFlags)
{
    TrackableData fresh;
    // The flags are stored even when nothing is defined, and the values are then left out
    // altogether instead of being stored empty.
    EXPECT_EQ(ownAttributesSavedBy(fresh), (std::map<std::string, std::string>{
                                               {"RegistrationFlag", "0"},
                                               {"DataToPatientTransFlag", "0"},
                                               {"ReferenceNameFlag", "0"},
                                           }));

    TrackableData item;
    item.setRegistration(registration);
    item.setData2PatientTrans(toPatient);
    item.setReferenceName("Reference A");
    // Each flag is now 1 and stands beside its value, which gives six attributes. The map is
    // compared as a whole, so an additional attribute would fail the test too.
    EXPECT_EQ(ownAttributesSavedBy(item), (std::map<std::string, std::string>{
                                              {"RegistrationFlag", "1"},
                                              {"RegistrationTrans", registrationText},
                                              {"DataToPatientTransFlag", "1"},
                                              {"DataToPatientTrans", toPatientText},
                                              {"ReferenceNameFlag", "1"},
                                              {"ReferenceName", "Reference A"},
                                          }));
}

TEST(TrackableData, TransformsAndNameSurviveASaveAndLoadAndACopy)
{
    TrackableData item;
    item.setId("volume");
    item.setRegistration(registration);
    item.setData2PatientTrans(toPatient);
    item.setReferenceName("Reference A");

    const DataTree tree = savedTree(item);
    QMap<QString, Data*> loadedItems;
    CaError error;
    const DataPointer<TrackableData> loaded = TestItem::loadFromNode(itemNode(tree), loadedItems, error);
    // Stops the test here, since the pointer is used right below.
    ASSERT_EQ(error, CaError::nullError);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getId(), "volume");

    // Copied from the loaded item and not from the first one, so the values have passed through
    // both steps.
    const TrackableData copy(*loaded);
    // The cast gives both entries the same type, which the braced list needs. Loaded item and copy
    // then go through the same checks.
    for (const TrackableData* again : {static_cast<const TrackableData*>(loaded.get()), &copy}) {
        TransMatrix3d transform;
        EXPECT_TRUE(again->getRegistration(transform));
        EXPECT_EQ(textOf(transform), registrationText);
        EXPECT_TRUE(again->getData2PatientTrans(transform));
        EXPECT_EQ(textOf(transform), toPatientText);
        EXPECT_EQ(again->getReferenceName(), "Reference A");
        EXPECT_TRUE(again->isReferenceNameDefined());
    }
}

TEST(TrackableData, LoadingStopsAtTheFirstMissingFlagOrDefinedValue)
{
    // A full set that would load without error; each case spoils exactly one entry of it.
    const std::map<std::string, std::string> complete{
        {"RegistrationFlag", "1"},       {"RegistrationTrans", registrationText},
        {"DataToPatientTransFlag", "1"}, {"DataToPatientTrans", toPatientText},
        {"ReferenceNameFlag", "1"},      {"ReferenceName", "Reference A"},
    };
    struct Case
    {
        std::string missing; // or emptied
        // True stores the attribute with empty text, false leaves it out.
        bool emptied;
        // What the item holds afterwards: registration, data-to-patient
        // transform and reference name, "-" where undefined.
        std::string registration;
        std::string toPatient;
        std::string name;
    };
    // The rows follow the order of loading: registration, data-to-patient transform, name. What
    // was read before the fault stays. With "DataToPatientTrans" absent, for instance, the
    // registration is kept, and the other two are undefined.
    const std::vector<Case> cases{
        {"RegistrationFlag", false, "-", "-", "-"},
        {"RegistrationTrans", false, "-", "-", "-"},
        {"RegistrationTrans", true, "-", "-", "-"},
        {"DataToPatientTransFlag", false, registrationText, "-", "-"},
        {"DataToPatientTrans", false, registrationText, "-", "-"},
        {"ReferenceNameFlag", true, registrationText, toPatientText, "-"},
    };
    for (const Case& test : cases) {
        DataTree tree;
        DataTreeNode* node = addItemNode(tree.getRootNode(), "volume", "TrackableData");
        for (const auto& [id, value] : complete) {
            // The spoiled attribute is skipped when it should be absent and inserted as an empty
            // string when it should be emptied. The others keep their full value.
            if (id != test.missing || test.emptied)
                node->insertAttribute(QString::fromStdString(id),
                                      id == test.missing ? QString() : QString::fromStdString(value));
        }
        const std::string what = test.missing + (test.emptied ? " empty" : " absent");

        OpenTrackableData item;
        QMap<QString, Data*> loadedItems;
        CaError error;
        const std::string log = krv::test::stdoutOf([&] { error = item.recLoad(node, loadedItems); });
        EXPECT_EQ(error.getId(), "TrackableData::ATTRIBUTE_NOT_FOUND") << what;
        EXPECT_EQ(error.getMessage(), "Cannot find " + test.missing + " as attribute") << what;
        // The text form puts the id in front, sets the message in quotes and ends with a line
        // break.
        EXPECT_EQ(error.toString(), "TrackableData::ATTRIBUTE_NOT_FOUND: 'Cannot find " + test.missing
                                        + " as attribute'\n")
            << what;
        EXPECT_THAT(log, HasSubstr("ERROR# "));
        // The log line quotes only the attribute name, unlike the error message. What stands
        // before the colon is left open.
        EXPECT_THAT(log, HasSubstr(": Cannot find '" + test.missing + "'\n")) << what;

        TransMatrix3d transform;
        std::string name;
        // The getter runs before the text is made, so transform is read only when it was just
        // filled. That is why one variable can serve both transforms.
        EXPECT_EQ(item.getRegistration(transform) ? textOf(transform) : "-", test.registration) << what;
        EXPECT_EQ(item.getData2PatientTrans(transform) ? textOf(transform) : "-", test.toPatient) << what;
        EXPECT_EQ(item.getReferenceName(name) ? name : "-", test.name) << what;
    }
}

TEST(TrackableData, LoadingAcceptsAnEmptyNameAndAnUnreadableTransformWithoutError)
{
    DataTree tree;
    DataTreeNode* node = addItemNode(tree.getRootNode(), "volume", "TrackableData");
    node->insertAttribute("RegistrationFlag", "1");
    node->insertAttribute("RegistrationTrans", "not a transform");
    // The flag decides, not the value: a readable transform is stored below, but with a flag of 0
    // it must be ignored.
    node->insertAttribute("DataToPatientTransFlag", "0");
    node->insertAttribute("DataToPatientTrans", QString::fromStdString(toPatientText));
    node->insertAttribute("ReferenceNameFlag", "1");
    node->insertAttribute("ReferenceName", "");

    OpenTrackableData item;
    // Both values are set beforehand so that the load has something to clear. On a fresh item,
    // undefined values afterwards would prove nothing.
    item.setData2PatientTrans(toPatient);
    item.setReferenceName("earlier");
    QMap<QString, Data*> loadedItems;
    CaError error;
    const std::string log = krv::test::stdoutOf([&] { error = item.recLoad(node, loadedItems); });
    EXPECT_EQ(error, CaError::nullError);
    // The returned error is null, so this printed message is the only sign that the matrix could
    // not be read.
    EXPECT_THAT(log, HasSubstr("Illegal matrix format!"));

    // The registration stays defined, at identity; the rest is undefined.
    TransMatrix3d transform;
    EXPECT_TRUE(item.getRegistration(transform));
    EXPECT_EQ(textOf(transform), identityText);
    // The earlier transform is gone as well, so loading a flag of 0 clears a value and does not
    // just skip it.
    EXPECT_FALSE(item.isData2PatientTransDefined());
    EXPECT_FALSE(item.isReferenceNameDefined());
    EXPECT_EQ(item.getReferenceName(), "");
}

TEST(TrackableData, LoadingAnnouncesBothTransformsEvenWhenNeitherIsDefined)
{
    const TrackableData fresh;
    // The saved item defines nothing, so the node holds the three flags at 0 and no values.
    const DataTree tree = savedTree(fresh);
    OpenTrackableData item;
    // Attached before the load, because the announcements come while recLoad runs.
    TransformAnnouncements announcements(item);
    QMap<QString, Data*> loadedItems;
    ASSERT_EQ(item.recLoad(itemNode(tree), loadedItems), CaError::nullError);
    // The signal still carries a matrix, the identity, when the registration is undefined. A
    // receiver cannot tell from it alone whether a registration is defined.
    EXPECT_EQ(announcements.lines,
              (std::vector<std::string>{"IvRepresentationData::REGISTRATION_TRANS_CHANGED", "signal " + identityText,
                                        "IvRepresentationData::DATA2PATIENT_TRANS_CHANGED"}));
}
