#pragma once

#include "krvCoreExport.h"

#include <QSharedPointer>
#include <QString>

class Surface;

namespace krv {

// Triangle-surface operations. The library is built without a surface
// processing backend, so each of them throws krv::RuntimeException saying
// so; they touch no file.
class KRV_CORE_EXPORT SurfaceTools
{
public:
    SurfaceTools() = delete;

    // "File doesn't exist!" when there is no such file, else
    // "Can't load STL without VTK".
    static QSharedPointer<Surface> loadSurfaceFromSTL(QString fileName);
    // "Can't smooth surface without vtk".
    static QSharedPointer<Surface> smooth(QSharedPointer<Surface> surface, unsigned int iterations);
    // "Can't store surface without vtk"; nothing is written.
    static void storeSurfaceToSTL(QSharedPointer<Surface> surface, QString fileName);
};

} // namespace krv
