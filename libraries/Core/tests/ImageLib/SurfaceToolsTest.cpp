/*
 * Checks the behaviour of SurfaceTools when it has no VTK backend: each call must throw a
 * RuntimeException with a fixed text, and the temporary directory must end up with the same single
 * file it started with.
 */
#include "ImageLib/SurfaceTools.h"

#include "Base/Exception.h"

#include "ExceptionText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using krv::SurfaceTools;

TEST(SurfaceTools, EveryCallReportsTheMissingBackendAndTouchesNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath("mesh.stl");
    {
        // The inner scope closes the file, so its content is on disk before the load call looks at
        // it.
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("solid empty\nendsolid empty\n");
    }
    const QString missing = dir.filePath("missing.stl");
    const QString target = dir.filePath("written.stl");

    using krv::test::messageOf;
    // The missing path gets its own text, so existence has to be checked before the backend is
    // reported.
    EXPECT_EQ(messageOf<krv::RuntimeException>([&] { SurfaceTools::loadSurfaceFromSTL(missing); }),
              "File doesn't exist!");
    EXPECT_EQ(messageOf<krv::RuntimeException>([&] { SurfaceTools::loadSurfaceFromSTL(existing); }),
              "Can't load STL without VTK");
    EXPECT_EQ(messageOf<krv::RuntimeException>([&] { SurfaceTools::smooth({}, 3); }),
              "Can't smooth surface without vtk");
    EXPECT_EQ(messageOf<krv::RuntimeException>([&] { SurfaceTools::storeSurfaceToSTL({}, target); }),
              "Can't store surface without vtk");

    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"mesh.stl"});
}
