// The items behind the patient and study editors and the item model: what
// they write into a stored configuration and read back from it.

#include "DataUtils/DataModelConfig.h"
#include "DataUtils/PatientConfiguration.h"
#include "DataUtils/StudyConfiguration.h"

#include "Base/CaFactory.h"
#include "QtPrinters.h"
#include "StoredItems.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The system never reads study defaults back; the test does, to see what
// they store.
class StudyConfigurationFactory : public CaFactory<Data>::Factory
{
public:
    // Registering in the constructor means that creating the factory object is enough for a stored
    // StudyConfiguration to be made again from its class id when it is loaded.
    StudyConfigurationFactory() { Data::getFactory().registerFactory(StudyConfiguration::classId(), this); }
    Data* createInstance() override { return new StudyConfiguration; }
};

int createStudyConfigurationFactory();
KRV_FACTORY_REGISTRATION(StudyConfigurationFactory)

using krv::test::FileEdit;
using krv::test::reloaded;
using krv::test::storeAndLoad;

// Builds an edit that cuts whole attributes out of the stored text, to imitate a file that lacks
// them. A name that matches nothing leaves the text as it was, so a misspelt name shows up as a
// load that still finds the value. The names go into the pattern unescaped and must hold no
// regular expression characters.
FileEdit removingAttributes(const QStringList& names)
{
    // The names are captured by value, so the edit can be kept and run after the list it was made
    // from is gone.
    return [names](QString& text) {
        // The value part stops at the next "<", so removing "Name" takes that one element and
        // cannot run on into a later closing tag.
        for (const QString& name : names)
            text.remove(QRegularExpression(QStringLiteral("<Attribute id=\"%1\">[^<]*</Attribute>").arg(name)));
    };
}

} // namespace

TEST(PatientConfiguration, KeepsItsFieldsThroughAStoreAndReload)
{
    // The rows hold what a text form could spoil: the id is text, so the leading zeros of
    // "000000042" must survive; blanks and non-ASCII letters must come back unchanged; and an
    // unset date must return as a null QDate, which compares equal to another null one.
    struct Case
    {
        const char* what;
        std::string name;
        Patient::Sex sex;
        std::string cisId;
        QDate birthDate;
    };
    const std::vector<Case> cases = {
        {"all fields", "Doe^Jane", Patient::Female, "000000042", QDate(1970, 3, 4)},
        {"blanks and accents", "Müller Anna Lena", Patient::Male, "A 17", QDate(1900, 1, 1)},
        {"no birth date", "Roe", Patient::Unknown, "7", QDate()},
    };
    for (const Case& c : cases) {
        // The item is handed to reloaded() as a plain pointer and not touched again. The
        // expectations below compare with the row, not with the item.
        auto* item = new PatientConfiguration;
        item->setName(c.name);
        item->setSex(c.sex);
        item->setCisId(c.cisId);
        item->setBirthDate(c.birthDate);
        const DataPointer<PatientConfiguration> loaded = reloaded(item);
        // A null pointer here means that the load gave nothing of this class. The fatal check
        // stops before the lines below would dereference it.
        ASSERT_TRUE(loaded) << c.what << ": it is read back as its own class";
        EXPECT_EQ(loaded->name(), c.name) << c.what;
        EXPECT_EQ(loaded->sex(), c.sex) << c.what;
        EXPECT_EQ(loaded->cisId(), c.cisId) << c.what;
        EXPECT_EQ(loaded->birthDate(), c.birthDate) << c.what;
    }
}

TEST(PatientConfiguration, TheBirthDateIsStoredInISOForm)
{
    auto* item = new PatientConfiguration;
    item->setBirthDate(QDate(1970, 3, 4));
    QString stored;
    // The edit serves as a probe: it copies the stored text out and changes nothing, and the
    // reloaded item is dropped.
    reloaded(item, [&stored](QString& text) { stored = text; });
    EXPECT_TRUE(stored.contains(krv::test::storedAttribute("BirthDate", "1970-03-04"))) << stored.toStdString();
}

TEST(PatientConfiguration, MissingAttributesReadAsEmptyWithoutError)
{
    // Each field gets a value other than the one expected after the load. If an attribute were not
    // removed, "Doe", "12", Female or 1980 would come back and the test would fail.
    auto* item = new PatientConfiguration;
    item->setName("Doe");
    item->setCisId("12");
    item->setSex(Patient::Female);
    item->setBirthDate(QDate(1980, 1, 1));
    const DataPointer<PatientConfiguration> loaded =
        reloaded(item, removingAttributes({"Name", "Id", "Sex", "BirthDate"}));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name(), "");
    EXPECT_EQ(loaded->cisId(), "");
    // Without its attribute the sex falls back to Unknown, the one value that claims nothing about
    // the patient.
    EXPECT_EQ(loaded->sex(), Patient::Unknown);
    EXPECT_TRUE(loaded->birthDate().isNull());
}

TEST(PatientConfiguration, ABirthDateInTheToolkitsTextFormIsReadToo)
{
    auto* item = new PatientConfiguration;
    item->setBirthDate(QDate(1970, 3, 4));
    // The writer uses the ISO form, so the other form has to be put into the text by hand. Both
    // forms must give the same date, or files that hold the text form would lose it.
    const DataPointer<PatientConfiguration> loaded =
        reloaded(item, krv::test::replacingAttribute("BirthDate", "1970-03-04", "Wed Mar 4 1970"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->birthDate(), QDate(1970, 3, 4));
}

TEST(StudyConfiguration, KeepsItsInstitutionAndCopiesStartAFreshItem)
{
    // The empty text must come back as empty and not as a failed load. The ampersand and the angle
    // brackets are markup characters in the stored text, so they survive only if they are escaped
    // on writing and restored on reading.
    for (const std::string institution : {"Eye Clinic", "", "Ward 3 & 4 <east>"}) {
        auto* item = new StudyConfiguration;
        item->setInstitution(institution);
        const DataPointer<StudyConfiguration> loaded = reloaded(item);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->institution(), institution);
    }

    DataPointer<StudyConfiguration> original(new StudyConfiguration);
    original->setId("defaults");
    original->setInstitution("Eye Clinic");
    // The copy takes over the institution but not the id: "defaults" stays with the original and
    // the copy starts with an empty one. Two items with the same id would otherwise arise from one
    // copy.
    const DataPointer<StudyConfiguration> copy(new StudyConfiguration(*original));
    EXPECT_EQ(copy->institution(), "Eye Clinic");
    EXPECT_EQ(copy->getId(), "");
}

TEST(DataModelConfig, StartsWithTheDefaultLook)
{
    const DataPointer<DataModelConfig> config(new DataModelConfig);
    EXPECT_EQ(config->processDataBackgroundColor(), QColor(255, 102, 127));
    EXPECT_EQ(config->dataBackgroundColor(), QColor(255, 153, 102));
    EXPECT_EQ(config->childBackgroundColor(), QColor(255, 230, 102));
    EXPECT_EQ(config->studyBackgroundColor(), QColor(204, 255, 102));
    EXPECT_TRUE(config->isDisplayParentItemsEnabled());
    EXPECT_EQ(config->header(DataModelConfig::NameColumn), "Name");
    EXPECT_EQ(config->data(DataModelConfig::NameColumn), "%1 (%2)");
    // position() maps a column to its place and column() maps a place back to its column. By
    // default both are the identity, so column 1 stands at place 1.
    for (int column = 0; column < DataModelConfig::columnCount; ++column) {
        EXPECT_EQ(config->position(static_cast<DataModelConfig::Columns>(column)), column);
        EXPECT_EQ(config->column(column), column);
    }
    // No column stands at place 3, and the lookup must say so with NoColumn instead of failing.
    EXPECT_EQ(config->column(3), DataModelConfig::NoColumn);
}

TEST(DataModelConfig, EverySetterAnnouncesAContentChange)
{
    DataPointer<DataModelConfig> config(new DataModelConfig);
    int announcements = 0;
    // The counter is captured by reference and grows during each setter call, as the signal runs
    // the lambda directly in the same thread.
    QObject::connect(config.get(), &Data::contentChanged, [&announcements] { ++announcements; });
    const std::vector<std::function<void()>> setters = {
        [&] { config->setDataBackgroundColor(Qt::blue); },
        [&] { config->setChildBackgroundColor(Qt::blue); },
        [&] { config->setProcessDataBackgroundColor(Qt::blue); },
        [&] { config->setStudyBackgroundColor(Qt::blue); },
        [&] { config->setDisplayParentItemsEnabled(false); },
    };
    for (const auto& set : setters)
        set();
    // Five setters run once each, so one announcement apiece gives five. A setter added to the
    // list needs this number raised.
    EXPECT_EQ(announcements, 5);
}

TEST(DataModelConfig, StoredColoursComeBackAsStored)
{
    // The channels differ within the first two colours, so swapped channels or swapped colours
    // would show. The other two sit at the ends of the 0 to 255 range. The flag is set to false
    // because true is the default and would pass even if it were never stored.
    auto* config = new DataModelConfig;
    config->setDataBackgroundColor(QColor(1, 2, 3));
    config->setChildBackgroundColor(QColor(40, 50, 60));
    config->setProcessDataBackgroundColor(QColor(0, 0, 0));
    config->setStudyBackgroundColor(QColor(255, 255, 254));
    config->setDisplayParentItemsEnabled(false);
    const DataPointer<DataModelConfig> loaded = reloaded(config);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->dataBackgroundColor(), QColor(1, 2, 3));
    EXPECT_EQ(loaded->childBackgroundColor(), QColor(40, 50, 60));
    EXPECT_EQ(loaded->processDataBackgroundColor(), QColor(0, 0, 0));
    EXPECT_EQ(loaded->studyBackgroundColor(), QColor(255, 255, 254));
    EXPECT_FALSE(loaded->isDisplayParentItemsEnabled());
}

TEST(DataModelConfig, TextsAndPositionsComeBackWithBlanksForUnderscores)
{
    using krv::test::replacingAttribute;
    // Stored texts carry underscores for blanks, so the default "%1 (%2)" is found as "%1_(%2)"
    // and "%1_-_%2" is read as "%1 - %2". Each edit names its own attribute, so the 2 written for
    // Position_0 is not changed again by the edit for Position_2.
    const std::vector<FileEdit> edits = {
        replacingAttribute("HeaderText_0", "Name", "Patient Name"),
        replacingAttribute("DataText_0", "%1_(%2)", "%1_-_%2"),
        replacingAttribute("Position_0", "0", "2"),
        replacingAttribute("Position_1", "1", "0"),
        replacingAttribute("Position_2", "2", "1"),
    };
    const DataPointer<DataModelConfig> loaded = reloaded(new DataModelConfig, [&edits](QString& text) {
        for (const FileEdit& edit : edits)
            edit(text);
    });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->header(DataModelConfig::NameColumn), "Patient Name");
    EXPECT_EQ(loaded->data(DataModelConfig::NameColumn), "%1 - %2");
    // The three places form a permutation: column 0 moves to 2, column 1 to 0 and column 2 to 1.
    // Read backwards through column(), place 0 holds the date, place 1 the time and place 2 the
    // name.
    EXPECT_EQ(loaded->position(DataModelConfig::NameColumn), 2);
    EXPECT_EQ(loaded->column(0), DataModelConfig::DateColumn);
    EXPECT_EQ(loaded->column(1), DataModelConfig::TimeColumn);
    EXPECT_EQ(loaded->column(2), DataModelConfig::NameColumn);
}

TEST(DataModelConfig, AMissingAttributeFailsTheLoadByName)
{
    // The names are spelled exactly as they are stored; any other spelling would remove nothing
    // and the load would succeed. Unlike the patient's attributes, which read as empty when
    // absent, a missing one here fails the whole load.
    for (const QString missing : {"StudyBackgroudColor_Blue", "DataBackgroudColor_Red", "Position_1"}) {
        DataPointer<Data> loaded;
        // storeAndLoad() is used because the error itself is checked. The message must contain the
        // name of the attribute, so that a damaged file can be traced to its gap.
        const CaError error = storeAndLoad(new DataModelConfig, loaded, removingAttributes({missing}));
        EXPECT_NE(error.toString().find("Cannot find attribute: " + missing.toStdString()), std::string::npos)
            << error;
    }
}
