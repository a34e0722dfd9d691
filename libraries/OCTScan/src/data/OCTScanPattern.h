#pragma once

#include <QString>

namespace krv::oct {

// How the B-scans of a scan were laid out on the fundus. The class is the
// whole state: callers test a scan's pattern by comparing it with a fresh
// object of the wanted class. The family is small and closed, so it lives in
// one header.
class OCTScanPattern
{
public:
    virtual QString name() const { return QStringLiteral("Invalid"); }
    virtual ~OCTScanPattern() = default;

    bool operator==(const OCTScanPattern& other) const { return name() == other.name(); }
    bool operator!=(const OCTScanPattern& other) const { return !(*this == other); }
};

class OCTScanPatternVolume : public OCTScanPattern
{
public:
    QString name() const override { return QStringLiteral("Volume"); }
};

class OCTScanPatternSingleBScan : public OCTScanPattern
{
public:
    QString name() const override { return QStringLiteral("Single BScan"); }
};

class OCTScanPatternCircularBScan : public OCTScanPattern
{
public:
    QString name() const override { return QStringLiteral("Circular BScan"); }
};

class OCTScanPatternStar : public OCTScanPattern
{
public:
    QString name() const override { return QStringLiteral("Star"); }
};

class OCTScanPatternUnknown : public OCTScanPattern
{
public:
    QString name() const override { return QStringLiteral("Unknown"); }
};

} // namespace krv::oct
