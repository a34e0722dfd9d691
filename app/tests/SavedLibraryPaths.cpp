/*
 * Copies the application's library paths when constructed and sets that copy again when destroyed.
 */
#include "SavedLibraryPaths.h"

#include <QCoreApplication>

namespace fovelan::test {

SavedLibraryPaths::SavedLibraryPaths() : m_paths(QCoreApplication::libraryPaths()) {}

SavedLibraryPaths::~SavedLibraryPaths()
{
    QCoreApplication::setLibraryPaths(m_paths);
}

} // namespace fovelan::test
