/*
 * Checks the identifiers made by GUID::guid() against scripted interfaces, clock and random draws.
 * The fixture installs a source that reads a shared Script, so a test changes the script and then
 * asks for the next identifier. The machine number is worked out once per installed source,
 * whereas the time, counter and random field are renewed with each identifier. The last test uses
 * no script and checks uniqueness across threads.
 */
#include "Base/GUID.h"

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <thread>
#include <vector>

using krv::GUID;

namespace {

// A machine whose interfaces, clock and random draws the test decides.
class ScriptedSource : public GUID::Source
{
public:
    // Draws are consumed from the front; once they run out, random() gives 0, so a test need only
    // list the draws it cares about.
    struct Script
    {
        QStringList addresses;
        unsigned int seconds = 1000;
        std::deque<unsigned int> draws;
        unsigned int seed = 0;
    };

    // Keeps a reference, not a copy: GUID owns the source, yet the test can still alter the script
    // and read back the seed.
    explicit ScriptedSource(Script& script) : m_script(script) {}

    QStringList hardwareAddresses() const override { return m_script.addresses; }
    unsigned int secondsSinceEpoch() const override { return m_script.seconds; }
    void seedRandom(unsigned int seed) override { m_script.seed = seed; }
    unsigned int random() override
    {
        if (m_script.draws.empty())
            return 0;
        const unsigned int draw = m_script.draws.front();
        m_script.draws.pop_front();
        return draw;
    }

private:
    Script& m_script;
};

class GUIDTest : public testing::Test
{
protected:
    // A new source also makes GUID forget the previous machine number and counter, so tests do not
    // depend on their order.
    void SetUp() override { GUID::setSource(std::make_unique<ScriptedSource>(script)); }
    // The scripted source must be replaced before the fixture's script, which it refers to, is
    // destroyed.
    void TearDown() override { GUID::setSource(nullptr); }

    // The seven fields after the organisation root.
    static QStringList fields(const QString& id)
    {
        const QString prefix = "2.999.1147.";
        // A wrong prefix is recorded but does not stop the test, so callers either check the
        // number of fields or read them with value(), which tolerates a missing index.
        EXPECT_TRUE(id.startsWith(prefix)) << id.toStdString();
        return id.mid(prefix.size()).split('.');
    }

    ScriptedSource::Script script;
};

} // namespace

TEST_F(GUIDTest, FieldsFollowTheRootInOrder)
{
    script.addresses = QStringList{"00:00:00:00:01:0A"};
    script.seconds = 1700000000;
    // The first draw, 55, goes to the machine number's fallback even though an address is present;
    // the second, 7, becomes the last field, "007".
    script.draws = {55, 7};
    const QStringList parts = fields(GUID::guid());
    ASSERT_EQ(parts.size(), 6);
    EXPECT_EQ(parts[0], "1");
    // The address is read as one hexadecimal number without its colons: 0x010A is 256 + 10 = 266.
    EXPECT_EQ(parts[1], "266");
    EXPECT_EQ(parts[2], "1700000000");
    EXPECT_EQ(parts[3], "0");
    EXPECT_EQ(parts[4], QString::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(parts[5], "007");
    // The generator is seeded once, with the time of the first identifier.
    EXPECT_EQ(script.seed, 1700000000u);
}

TEST_F(GUIDTest, MachineNumberComesFromTheFirstInterfaceWithAnAddress)
{
    struct Case
    {
        QStringList addresses;
        QString machine;
    };
    const Case cases[] = {
        {{"00:00:00:00:01:0A"}, "266"},
        {{"00:00:00:00:01:0a"}, "266"},
        {{"", "FF:FF:FF:FF:FF:FF", "00:00:00:00:00:01"}, "281474976710655"},
        // No interface with an address: the random fallback (first draw).
        {{}, "4242"},
        {{"", ""}, "4242"},
        // Longer than 64 bits: the fallback stays.
        {{"80:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:01"}, "4242"},
    };
    for (const Case& c : cases) {
        script.addresses = c.addresses;
        script.draws = {4242, 1, 2};
        // Without a fresh source, the machine number computed for the previous case would be kept.
        GUID::setSource(std::make_unique<ScriptedSource>(script));
        const QString first = GUID::guid();
        const QString second = GUID::guid();
        EXPECT_EQ(fields(first).value(1), c.machine) << c.addresses.join(',').toStdString();
        // Computed once: the same for every identifier of the run.
        EXPECT_EQ(fields(second).value(1), c.machine);
    }
}

// The counter returns to 0 only when the clock passes the latest second seen so far. After 501/0,
// going back to 500 gives 1, and 501 again gives 2 because it is not later than 501; 502 starts
// again at 0.
TEST_F(GUIDTest, CounterRestartsEachLaterSecondOnly)
{
    script.addresses = QStringList{"01"};
    const auto counterAndTime = [this](unsigned int seconds) {
        script.seconds = seconds;
        const QStringList parts = fields(GUID::guid());
        return parts.value(2) + "/" + parts.value(3);
    };
    EXPECT_EQ(counterAndTime(500), "500/0");
    EXPECT_EQ(counterAndTime(500), "500/1");
    EXPECT_EQ(counterAndTime(500), "500/2");
    EXPECT_EQ(counterAndTime(501), "501/0");
    // A clock going back keeps counting, so no identifier repeats.
    EXPECT_EQ(counterAndTime(500), "500/1");
    EXPECT_EQ(counterAndTime(501), "501/2");
    EXPECT_EQ(counterAndTime(502), "502/0");
}

TEST_F(GUIDTest, RandomFieldIsThreeDigitsOfTheDraw)
{
    struct Case
    {
        unsigned int draw;
        const char* field;
    };
    // The field is the draw modulo 1000, padded with zeros: 1999 gives "999" and 1000 gives "000".
    const Case cases[] = {{7, "007"}, {1999, "999"}, {0, "000"}, {1000, "000"}, {123456, "456"}};
    script.addresses = QStringList{"01"};
    GUID::guid(); // takes the machine-number draw
    for (const Case& c : cases) {
        script.draws = {c.draw};
        EXPECT_EQ(fields(GUID::guid()).value(5), c.field) << c.draw;
    }
}

TEST(GUIDThreads, IdentifiersMadeInSeveralThreadsAtOnceAreAllDistinct)
{
    constexpr int threadCount = 8;
    constexpr int perThread = 2000;
    // Sized before the threads start, so each thread fills its own inner vector and the test needs
    // no lock.
    std::vector<std::vector<QString>> made(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&made, t] {
            made[t].reserve(perThread);
            for (int i = 0; i < perThread; ++i)
                made[t].push_back(GUID::guid());
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::set<QString> distinct;
    const QRegularExpression form("^2\\.999\\.1147\\.1\\.\\d+\\.\\d+\\.\\d+\\.\\d+\\.\\d{3}$");
    for (const auto& ids : made) {
        for (const QString& id : ids) {
            EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
            distinct.insert(id);
        }
    }
    // A set drops duplicates, so one repeated identifier among the 8 * 2000 = 16000 would make it
    // smaller.
    EXPECT_EQ(distinct.size(), size_t(threadCount * perThread));
}
