// The patient manager's configuration items: what a stored PatientModelConfig
// holds under which attribute names, how a stored record is read back (also
// a damaged one) and whether the patient table then looks for changes, and
// how PMConfig keeps its two children.

#include "PMConfig.h"
#include "PatientModelConfig.h"
#include "QtPatientModel.h"

#include "Base/CaFactory.h"
#include "DataUtils/DataModelConfig.h"
#include "QtPrinters.h"
#include "StoredItems.h"

#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

using krv::test::FileEdit;
using krv::test::reloaded;
using krv::test::replacingAttribute;
using krv::test::storeAndLoad;
using krv::test::storedAttribute;

namespace {

// The attributes of the item's stored record, by name.
std::map<QString, QString> storedAttributes(Data* item)
{
    // The edit passed in leaves the text as it is and only copies it out, so the map shows what
    // was written before the reading side touches it. The reloaded item is dropped.
    QString stored;
    reloaded(item, [&stored](QString& text) { stored = text; });
    std::map<QString, QString> attributes;
    // The value part accepts an empty text but stops at the next tag, and it is taken as written,
    // with no XML escapes decoded. Should a name occur twice, the later value replaces the earlier
    // one in the map.
    const QRegularExpression attribute(QStringLiteral("<Attribute id=\"([^\"]+)\">([^<]*)</Attribute>"));
    for (auto match = attribute.globalMatch(stored); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        attributes[found.captured(1)] = found.captured(2);
    }
    return attributes;
}

FileEdit removingAttribute(const QString& name)
{
    // The name is captured by value because the edit runs after this function has returned. It
    // goes into the pattern unescaped, so it must hold no characters special to regular
    // expressions. The whole element goes, not just its value; a name that is absent leaves the
    // text unchanged.
    return [name](QString& text) {
        text.remove(QRegularExpression(QStringLiteral("<Attribute id=\"%1\">[^<]*</Attribute>").arg(name)));
    };
}

FileEdit allOf(const std::vector<FileEdit>& edits)
{
    // The edits run in the order given, each on the text the one before it left, so a later edit
    // must expect the values already replaced. The vector is copied into the closure since callers
    // pass a temporary list.
    return [edits](QString& text) {
        for (const FileEdit& edit : edits)
            edit(text);
    };
}

// The headers of the four keys of a patient.
QStringList headersOf(PatientModelConfig& config)
{
    // Asking for a header is not a pure read: a key that is not there gets added. These four are
    // in every default item, so calling this does not change the counts that a test checks
    // afterwards.
    QStringList headers;
    for (const char* key : {"birthDate", "id", "name", "sex"})
        headers << config.header(key);
    return headers;
}

QList<int> positionsOf(PatientModelConfig& config, int columns)
{
    // Entry n of the result is the position of column n, so {1, 0, 2, 3} means that the first two
    // columns are swapped. Keep the number of columns within those the item holds, as column()
    // adds an entry for one it does not know.
    QList<int> positions;
    for (int column = 0; column < columns; ++column)
        positions << config.column(column);
    return positions;
}

} // namespace

TEST(PatientModelConfig, ANewItemIsStoredUnderTheAttributeNamesOfItsFields)
{
    const std::map<QString, QString> attributes = storedAttributes(new PatientModelConfig);
    // Only the attributes listed here are compared; further ones in the record do not fail the
    // test. The positions differ from their keys in the first two entries, which shows that key
    // and value are not mixed up.
    const std::map<QString, QString> expected = {
        {"HeaderCount", "4"},
        {"HeaderKey_0", "birthDate"}, {"HeaderValue_0", "Birth Date"},
        {"HeaderKey_1", "id"},        {"HeaderValue_1", "Id"},
        {"HeaderKey_2", "name"},      {"HeaderValue_2", "Name"},
        {"HeaderKey_3", "sex"},       {"HeaderValue_3", "Gender"},
        {"PositionCount", "4"},
        {"PositionKey_0", "0"},       {"PositionValue_0", "1"},
        {"PositionKey_1", "1"},       {"PositionValue_1", "0"},
        {"PositionKey_2", "2"},       {"PositionValue_2", "2"},
        {"PositionKey_3", "3"},       {"PositionValue_3", "3"},
        {"m_patientUpdateInterval", "1000"},
    };
    for (const auto& entry : expected) {
        const auto found = attributes.find(entry.first);
        ASSERT_NE(found, attributes.end()) << entry.first.toStdString();
        EXPECT_EQ(found->second, entry.second) << entry.first.toStdString();
    }
}

TEST(PatientModelConfig, AStoredItemReloadsWithItsIntervalHeadersAndPositions)
{
    auto* config = new PatientModelConfig;
    config->setPatientUpdateInterval(2500);
    // These two calls are made for their side effect: each adds an entry beyond the four defaults,
    // so the counts of 5 below can only come from the stored record and not from a newly built
    // item.
    config->header("cisId");
    config->column(6);
    const DataPointer<PatientModelConfig> loaded = reloaded(config);
    ASSERT_TRUE(loaded) << "read back as its own class";
    EXPECT_EQ(loaded->patientUpdateInterval(), 2500);
    EXPECT_EQ(headersOf(*loaded), QStringList({"Birth Date", "Id", "Name", "Gender"}));
    EXPECT_EQ(positionsOf(*loaded, 4), QList<int>({1, 0, 2, 3}));
    const std::map<QString, QString> again = storedAttributes(new PatientModelConfig(*loaded));
    EXPECT_EQ(again.at("HeaderCount"), "5") << "the added header came back";
    EXPECT_EQ(again.at("PositionCount"), "5") << "the added column came back";
}

TEST(PatientModelConfig, StoredEntriesAreAddedToTheDefaults)
{
    // One stored header and the positions of two columns swapped.
    const FileEdit edit = allOf({replacingAttribute("HeaderCount", "4", "1"),
                                 replacingAttribute("HeaderKey_0", "birthDate", "id"),
                                 replacingAttribute("HeaderValue_0", "Birth Date", "Patient Id"),
                                 replacingAttribute("PositionValue_2", "2", "3"),
                                 replacingAttribute("PositionValue_3", "3", "2")});
    // With a count of 1 only entry 0 is read, although entries 1 to 3 are still in the text. Entry
    // 1 still says id is "Id", so reading on would overwrite "Patient Id". The other three headers
    // come from the defaults.
    const DataPointer<PatientModelConfig> loaded = reloaded(new PatientModelConfig, edit);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(headersOf(*loaded), QStringList({"Birth Date", "Patient Id", "Name", "Gender"}));
    EXPECT_EQ(positionsOf(*loaded, 4), QList<int>({1, 0, 3, 2}));
}

TEST(PatientModelConfig, AMissingIntervalKeepsTheDefaultAndAMissingOrDamagedCountFailsTheLoad)
{
    struct Case
    {
        const char* what;
        FileEdit edit;
        bool loads;
    };
    // The interval is optional and falls back to its default, while the counts and the position
    // entries they announce must be present and be whole numbers. A rejected record is reported
    // through the error of the load.
    const std::vector<Case> cases = {
        {"no interval", removingAttribute("m_patientUpdateInterval"), true},
        {"an interval that is no number", replacingAttribute("m_patientUpdateInterval", "2500", "soon"), true},
        {"no header count", removingAttribute("HeaderCount"), false},
        {"no position count", removingAttribute("PositionCount"), false},
        {"a negative position count", replacingAttribute("PositionCount", "4", "-1"), false},
        {"a header count with text after it", replacingAttribute("HeaderCount", "4", "4abc"), false},
        {"a missing position", removingAttribute("PositionValue_2"), false},
        {"a column that is no number", replacingAttribute("PositionKey_1", "1", "one"), false},
    };
    for (const Case& c : cases) {
        auto* config = new PatientModelConfig;
        // The value differs from the default of 1000, so an interval that falls back to the
        // default can be told from one that was read.
        config->setPatientUpdateInterval(2500);
        DataPointer<Data> loaded;
        const CaError error = storeAndLoad(config, loaded, c.edit);
        if (c.loads) {
            EXPECT_EQ(error, CaError::nullError) << c.what << ": " << error;
            const DataPointer<PatientModelConfig> item(loaded);
            ASSERT_TRUE(item) << c.what;
            EXPECT_EQ(item->patientUpdateInterval(), PatientModelConfig::defaultPatientUpdateInterval) << c.what;
        } else {
            EXPECT_NE(error, CaError::nullError) << c.what;
        }
    }
}

TEST(PatientModelConfig, AStoredIntervalIsReadWithTheBoundAndANegativeOneStopsTheTablesCheck)
{
    // A shorter interval would have the table compare itself with the
    // repository all the time, reading every patient file's head; a negative
    // one is the user's "no refresh".
    const int bound = PatientModelConfig::minimumPatientUpdateInterval;
    // The cases below spell out 499, 500 and 501 around this bound, so a change of the constant
    // has to be followed there too.
    EXPECT_EQ(bound, 500);
    const struct
    {
        QString stored;
        int read;
        bool checks;
    } cases[] = {
        {"-1", -1, false},     {"-2147483648", std::numeric_limits<int>::min(), false}, {"0", bound, true},
        {"1", bound, true},    {"499", bound, true},                {"500", 500, true},
        {"501", 501, true},    {"10000", 10000, true},              {"60000", 60000, true},
    };
    // Values from 0 to 499 are raised to 500, larger ones stay, and negative ones pass through
    // unraised, down to the smallest int. Raising those as well would turn the check back on for a
    // user who had switched it off.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        const DataPointer<PatientModelConfig> loaded =
            reloaded(new PatientModelConfig, replacingAttribute("m_patientUpdateInterval", "1000", c.stored));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->patientUpdateInterval(), c.read);

        QtPatientModel table;
        table.setActive(true);
        table.setConfiguration(loaded);
        // The timer is found by its object name, so renaming it in the table makes this lookup
        // return null.
        const QTimer* timer = table.findChild<QTimer*>("refreshTimer");
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->isActive(), c.checks);
        if (c.checks) {
            EXPECT_EQ(timer->interval(), c.read);
        }
    }
}

TEST(PatientModelConfig, AHugeStoredHeaderCountReadsOnlyWhatIsStored)
{
    // 4294967295 is the largest unsigned 32-bit number. Reading has to end at the first entry that
    // is missing, here entry 4, instead of going through the whole count. Unlike a missing
    // position, this does not fail the load.
    const DataPointer<PatientModelConfig> loaded =
        reloaded(new PatientModelConfig, replacingAttribute("HeaderCount", "4", "4294967295"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(headersOf(*loaded), QStringList({"Birth Date", "Id", "Name", "Gender"}));
    // The count is written from the headers actually held, so the huge number does not survive
    // another store, and no empty headers were added while reading.
    EXPECT_EQ(storedAttributes(new PatientModelConfig(*loaded)).at("HeaderCount"), "4");
}

TEST(PatientModelConfig, AskingForAnUnknownColumnOrKeyAddsAnEntry)
{
    DataPointer<PatientModelConfig> config(new PatientModelConfig);
    EXPECT_EQ(config->column(7), 0);
    EXPECT_EQ(config->header("cisId"), "");
    // Column 7 sorts behind 0 to 3 and so becomes entry 4, with the 0 it was answered with.
    // "cisId" sorts between "birthDate" and "id", so it becomes entry 1 and moves the later
    // headers up by one.
    const std::map<QString, QString> attributes = storedAttributes(new PatientModelConfig(*config));
    EXPECT_EQ(attributes.at("PositionCount"), "5");
    EXPECT_EQ(attributes.at("PositionKey_4"), "7");
    EXPECT_EQ(attributes.at("PositionValue_4"), "0");
    EXPECT_EQ(attributes.at("HeaderCount"), "5");
    EXPECT_EQ(attributes.at("HeaderKey_0"), "birthDate");
    EXPECT_EQ(attributes.at("HeaderKey_1"), "cisId") << "headers are stored in the string order of their keys";
}

TEST(PatientModelConfig, SettingTheIntervalAnnouncesAChangeAndCopiesTakeEveryField)
{
    DataPointer<PatientModelConfig> config(new PatientModelConfig);
    int announcements = 0;
    QObject::connect(config.get(), &Data::contentChanged, [&announcements] { ++announcements; });
    config->setPatientUpdateInterval(-1);
    EXPECT_EQ(announcements, 1);
    // The added header makes five entries where a new item has four, so the copies below show that
    // the header map was taken over and not only the interval.
    config->header("cisId");

    DataPointer<PatientModelConfig> copy(new PatientModelConfig(*config));
    EXPECT_EQ(copy->patientUpdateInterval(), -1);
    DataPointer<PatientModelConfig> assigned(new PatientModelConfig);
    *assigned = *config;
    for (const DataPointer<PatientModelConfig>& item : {copy, assigned})
        EXPECT_EQ(storedAttributes(new PatientModelConfig(*item)).at("HeaderCount"), "5");
    EXPECT_EQ(assigned->patientUpdateInterval(), -1);
}

TEST(PMConfig, GivesItsTwoChildrenMakingOrReplacingThemWhenNeeded)
{
    DataPointer<PMConfig> config(new PMConfig);
    const DataPointer<PatientModelConfig> patientModel = config->patientModelConfig();
    const DataPointer<DataModelConfig> dataModel = config->dataModelConfig();
    ASSERT_TRUE(patientModel);
    ASSERT_TRUE(dataModel);
    EXPECT_EQ(config->patientModelConfig(), patientModel) << "asked again, the same child";
    EXPECT_EQ(config->dataModelConfig(), dataModel);
    EXPECT_EQ(patientModel->getId(), "PatientModelConfig");
    EXPECT_EQ(dataModel->getId(), "DataModelConfig");
    EXPECT_TRUE(config->isChildPersistent(patientModel.get()));
    EXPECT_EQ(config->childrenCount(), 2);

    // A child of that name but of another class gives way to a default one.
    config->removeChild(patientModel.get());
    // The pointer keeps the stranger alive after the configuration lets go of it, so its address
    // can still be compared with the children at the end.
    const DataPointer<DataModelConfig> stranger(new DataModelConfig);
    stranger->setId("PatientModelConfig");
    config->addChild(stranger.get(), true);
    const DataPointer<PatientModelConfig> replaced = config->patientModelConfig();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->patientUpdateInterval(), PatientModelConfig::defaultPatientUpdateInterval);
    // Removing the first child left one, the stranger made it two, and the replacement took the
    // stranger's place. A count of 3 would mean that both were kept under the same name.
    EXPECT_EQ(config->childrenCount(), 2);
    const std::vector<Data*> children = config->getAllChildren();
    EXPECT_EQ(std::count(children.begin(), children.end(), stranger.get()), 0) << "the stranger is no child any more";
}

TEST(PMConfig, AStoredConfigurationReloadsWithItsChildren)
{
    auto* config = new PMConfig;
    config->patientModelConfig()->setPatientUpdateInterval(4200);
    config->dataModelConfig()->setStudyBackgroundColor(QColor(1, 2, 3));
    const DataPointer<PMConfig> loaded = reloaded(config);
    ASSERT_TRUE(loaded) << "read back as its own class";
    // The count has to be checked before the getters are called, because they make a missing child
    // and would hide that it was not stored.
    EXPECT_EQ(loaded->childrenCount(), 2);
    EXPECT_EQ(loaded->patientModelConfig()->patientUpdateInterval(), 4200);
    EXPECT_EQ(loaded->dataModelConfig()->studyBackgroundColor(), QColor(1, 2, 3));
}

TEST(PMConfig, BothClassesAreRegisteredWhenTheLibraryLoads)
{
    for (const char* classId : {"PMConfig", "PatientModelConfig"}) {
        // Creating by class name comes before the factory functions are called below, so it
        // succeeds only if the registration had already happened.
        const DataPointer<Data> item(Data::createInstance(classId));
        ASSERT_TRUE(item) << classId;
        EXPECT_EQ(std::string(item->getClassId()), classId);
        EXPECT_TRUE(item->isA(classId));
        EXPECT_TRUE(item->isA(Data::classId()));
        // The class names are compared through std::string, as == between two char pointers would
        // compare addresses. Each class is checked against the other one.
        EXPECT_FALSE(item->isA(classId == std::string("PMConfig") ? "PatientModelConfig" : "PMConfig"));
    }
    EXPECT_EQ(createPMConfigFactory(), 1);
    EXPECT_EQ(createPatientModelConfigFactory(), 1);
}
