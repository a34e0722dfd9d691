#pragma once

#include <QStringList>

namespace fovelan::test {

// The toolkit's plug-in paths are process-wide and every start-up appends
// the program's folder to them; what one test's start-up added would be
// there before the next test's start-up. Puts the paths found at
// construction back when it goes.
class SavedLibraryPaths
{
public:
    SavedLibraryPaths();
    ~SavedLibraryPaths();

    SavedLibraryPaths(const SavedLibraryPaths&) = delete;
    SavedLibraryPaths& operator=(const SavedLibraryPaths&) = delete;

    const QStringList& paths() const { return m_paths; }

private:
    const QStringList m_paths;
};

} // namespace fovelan::test
