#pragma once

#include "Data/TrackableData.h"
#include "krvCoreExport.h"

#include <QSharedPointer>

class Surface;

// A tracked surface, decoded once on request through the surface decoder of
// the item's URIs. Nothing of it is written: its file stays where its URIs
// point.
class KRV_CORE_EXPORT SurfaceData : public TrackableData
{
public:
    SurfaceData();
    // Shares the surface.
    SurfaceData(const SurfaceData& other);
    SurfaceData& operator=(const SurfaceData& other);
    ~SurfaceData() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    // Decodes the surface unless it was decoded before; the lookup's or the
    // decoder's error when that fails, and a later call tries again.
    virtual CaError loadSurface();

private:
    QSharedPointer<Surface> m_surface;
    bool m_loaded = false;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createSurfaceDataFactory();
