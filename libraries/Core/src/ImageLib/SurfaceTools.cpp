/*
 * Implements the surface operations for a build without VTK: each ends by throwing
 * RuntimeException, and only loading consults the file system first, to tell a missing file from
 * the missing backend.
 */
#include "ImageLib/SurfaceTools.h"

#include "Base/Exception.h"

#include <QFileInfo>

namespace krv {

QSharedPointer<Surface> SurfaceTools::loadSurfaceFromSTL(QString fileName)
{
    if (!QFileInfo::exists(fileName))
        throw RuntimeException("File doesn't exist!");
    throw RuntimeException("Can't load STL without VTK");
}

QSharedPointer<Surface> SurfaceTools::smooth(QSharedPointer<Surface>, unsigned int)
{
    throw RuntimeException("Can't smooth surface without vtk");
}

void SurfaceTools::storeSurfaceToSTL(QSharedPointer<Surface>, QString)
{
    throw RuntimeException("Can't store surface without vtk");
}

} // namespace krv
