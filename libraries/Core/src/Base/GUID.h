#pragma once

#include "krvCoreExport.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace krv {

// Makes globally unique identifiers in the dotted form of DICOM UIDs:
// root.1.machine.seconds.counter.process.random. Identifiers are compared and
// stored as text only. Safe to call from any thread: images made by the
// segmentation worker get theirs while the GUI thread makes others.
class KRV_CORE_EXPORT GUID
{
public:
    // Where an identifier's machine number, time and random field come from.
    // The system's source is installed by default; tests install their own.
    class KRV_CORE_EXPORT Source
    {
    public:
        virtual ~Source();
        // Hardware address texts of the network interfaces, in the system's order.
        virtual QStringList hardwareAddresses() const = 0;
        virtual unsigned int secondsSinceEpoch() const = 0;
        virtual void seedRandom(unsigned int seed) = 0;
        virtual unsigned int random() = 0;
    };

    static QString guid();

    // Installs a source (the system's for null) and starts afresh: the machine
    // number is computed again and the counter restarts.
    static void setSource(std::unique_ptr<Source> source);

private:
    static const QString& getMACAddress();
};

} // namespace krv
