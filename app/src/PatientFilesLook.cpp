#include "PatientFilesLook.h"

#include "Base/URI.h"
#include "IO/DataIOManager.h"

namespace krv::oct {

PatientFilesLook PatientFilesLook::take()
{
    PatientFilesLook look;
    std::vector<krv::URI> files;
    if (DataIOManager::patientList(files) != CaError::nullError)
        return look;
    look.m_listed = true;
    look.m_files.reserve(files.size());
    for (const krv::URI& file : files) {
        const QString path = file.path(QUrl::FullyDecoded);
        look.m_files.emplace_back(path, Stamp::of(path));
    }
    return look;
}

bool PatientFilesLook::operator==(const PatientFilesLook& other) const
{
    return m_listed == other.m_listed && m_files == other.m_files;
}

} // namespace krv::oct
