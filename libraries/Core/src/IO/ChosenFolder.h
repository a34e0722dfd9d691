#pragma once

#include "Base/CaError.h"
#include "Base/URI.h"
#include "IO/WorkFolder.h"
#include "krvCoreExport.h"

#include <QString>

namespace krv {

// A folder that the user named for an export or an import, or that holds a
// file that no repository read or stored: opened by its path as the user
// named it, once, and worked in through what was opened. There is nothing
// to compare it with. A repository's folder is never one of these: it is a
// RepositoryFolder, had only compared.
class KRV_CORE_EXPORT ChosenFolder
{
public:
    // Not open.
    ChosenFolder() = default;
    ChosenFolder(ChosenFolder&& other) = default;
    ChosenFolder& operator=(ChosenFolder&& other) = default;
    ChosenFolder(const ChosenFolder&) = delete;
    ChosenFolder& operator=(const ChosenFolder&) = delete;

    // The folder at the local location directory, whose files are named by
    // its codec scheme. A link as its last step is followed.
    static ChosenFolder open(const krv::URI& directory);
    // The folder of the local file at path.
    static ChosenFolder ofFile(const QString& path);

    bool isOpen() const { return m_files.isOpen(); }
    const WorkFolder& files() const { return m_files; }
    const OpenFolder& folder() const { return m_files.folder(); }
    // Its path as the user named it, cleaned, for messages.
    const QString& path() const { return m_files.path(); }
    // Why it is not open, in the system's words; empty when it is.
    const QString& reason() const { return m_reason; }
    // The null error while it is open; else DataTreeIO::ioError that names
    // the folder and why.
    CaError refusal() const;

private:
    WorkFolder m_files;
    QString m_reason;
};

} // namespace krv
