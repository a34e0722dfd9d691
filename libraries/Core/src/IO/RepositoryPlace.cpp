#include "IO/RepositoryPlace.h"

#include "IO/RepositoryFolders.h"

#include <QDir>
#include <QFileInfo>

namespace krv {

RepositoryPlace::RepositoryPlace(Repository repository, const QString& folder)
    : m_repository(repository), m_folder(folder)
{
}

bool RepositoryPlace::operator==(const RepositoryPlace& other) const
{
    return m_folder == other.m_folder && (m_folder.isEmpty() || m_repository == other.m_repository);
}

RepositoryPlace RepositoryPlace::ofFile(const QString& path)
{
    return ofFolder(QFileInfo(path).absolutePath());
}

RepositoryPlace RepositoryPlace::ofFolder(const QString& path)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (const Repository repository : {Repository::Patients, Repository::Configurations, Repository::BinaryData}) {
        if (folder == DataTreeIO::namedFolder(repository))
            return {repository, folder};
    }
    if (RepositoryFolders::instance().usedAs(folder).isKnown())
        return {Repository::Patients, folder};
    return {};
}

} // namespace krv
