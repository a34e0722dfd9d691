#include "Base/GUID.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkInterface>

#include <mutex>
#include <random>

namespace krv {

namespace {

class SystemSource : public GUID::Source
{
public:
    QStringList hardwareAddresses() const override
    {
        // The loopback interface reports an all-zero address on Linux; it
        // would give every machine the same number.
        QStringList addresses;
        for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
            if (!interface.flags().testFlag(QNetworkInterface::IsLoopBack))
                addresses << interface.hardwareAddress();
        }
        return addresses;
    }

    unsigned int secondsSinceEpoch() const override
    {
        return static_cast<unsigned int>(QDateTime::currentSecsSinceEpoch());
    }

    void seedRandom(unsigned int seed) override { m_generator.seed(seed); }

    unsigned int random() override { return static_cast<unsigned int>(m_generator()); }

private:
    // A generator of our own: drawing from the C library's shared one would
    // disturb reproducible sequences seeded elsewhere in the process.
    std::minstd_rand m_generator;
};

struct State
{
    std::mutex mutex;
    std::unique_ptr<GUID::Source> source = std::make_unique<SystemSource>();
    QString macAddress;
    unsigned int lastTimeStamp = 0;
    int uidCounter = 0;
};

// A root of our own below the arc that ISO and ITU-T reserve for examples,
// so that no registered organisation's identifiers can collide with ours.
const char* const root = "2.999.1147";

State& state()
{
    static State instance;
    return instance;
}

} // namespace

GUID::Source::~Source() = default;

QString GUID::guid()
{
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);

    QString id = QLatin1String(root) + QLatin1String(".1.") + getMACAddress();
    const unsigned int now = s.source->secondsSinceEpoch();
    id += QLatin1Char('.') + QString::number(now);
    if (now > s.lastTimeStamp) {
        s.lastTimeStamp = now;
        s.uidCounter = 0;
    }
    id += QLatin1Char('.') + QString::number(s.uidCounter++);
    id += QLatin1Char('.') + QString::number(QCoreApplication::applicationPid());
    id += QLatin1Char('.') + QString::number(s.source->random() % 1000).rightJustified(3, QLatin1Char('0'));
    return id;
}

const QString& GUID::getMACAddress()
{
    // Called with the state's mutex held.
    State& s = state();
    if (!s.macAddress.isEmpty())
        return s.macAddress;
    s.source->seedRandom(s.source->secondsSinceEpoch());
    s.macAddress = QString::number(s.source->random());
    for (const QString& address : s.source->hardwareAddresses()) {
        if (address.isEmpty())
            continue;
        bool ok = false;
        const qulonglong number = QString(address).remove(QLatin1Char(':')).toULongLong(&ok, 16);
        // An address too long for 64 bits keeps the random machine number.
        if (ok)
            s.macAddress = QString::number(number);
        break;
    }
    return s.macAddress;
}

void GUID::setSource(std::unique_ptr<Source> source)
{
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.source = source ? std::move(source) : std::make_unique<SystemSource>();
    s.macAddress.clear();
    s.lastTimeStamp = 0;
    s.uidCounter = 0;
}

} // namespace krv
