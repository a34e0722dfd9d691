/*
 * Sets TMPDIR on construction; destruction puts the earlier value back, or removes the variable
 * where there was none.
 */
#include "TemporaryFolderAt.h"

#include <QFile>

namespace krv::test {

TemporaryFolderAt::TemporaryFolderAt(const QString& path)
    : m_wasSet(qEnvironmentVariableIsSet("TMPDIR")), m_previous(qgetenv("TMPDIR"))
{
    qputenv("TMPDIR", QFile::encodeName(path));
}

TemporaryFolderAt::~TemporaryFolderAt()
{
    if (m_wasSet)
        qputenv("TMPDIR", m_previous);
    else
        qunsetenv("TMPDIR");
}

} // namespace krv::test
