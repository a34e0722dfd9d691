#pragma once

#include <string>

namespace krv::test {

// The start of the words with which the work on a stored patient is refused
// where its own folder went: its folder, what became of it and that nothing
// is stored elsewhere, for the cause that settingWords (the words a use of
// the setting told of the same folder: "The folder '...' of the patient
// repository, which the setting ... names, is gone: since this program used
// it, <cause>. ...") give. What follows names how to get the folder back,
// which depends on its file system. Given only a start of the setting's
// words, the start of these that says as much.
inline std::string ownFolderWords(const std::string& settingWords)
{
    const std::string start = "The folder '";
    const std::string of = "' of the ";
    const std::string used = "since this program used it, ";
    const std::size_t folderEnd = settingWords.find(of);
    const std::size_t repositoryEnd = settingWords.find(", which the setting");
    const std::size_t cause = settingWords.find(used);
    if (settingWords.rfind(start, 0) != 0 || folderEnd == std::string::npos || repositoryEnd == std::string::npos
        || cause == std::string::npos)
        return "(not the words of a setting's folder that went: " + settingWords + ")";
    // Given only the start of the setting's words, only the start of these.
    const std::size_t causeEnd = settingWords.find(". ", cause);
    const std::string after = causeEnd == std::string::npos
                                  ? std::string()
                                  : ". Nothing is stored in what has the folder's name now, nor in another folder in "
                                    "its place.";
    const std::string repository = settingWords.substr(folderEnd + of.size(), repositoryEnd - folderEnd - of.size());
    const std::string where = repository == "binary data repository" ? "which holds the files of the patient's items"
                                                                      : "where this program read or stored the file";
    return settingWords.substr(0, folderEnd) + of + repository + ", " + where + ", is gone: " + used
           + settingWords.substr(cause + used.size(),
                                 causeEnd == std::string::npos ? std::string::npos : causeEnd - cause - used.size())
           + after;
}

} // namespace krv::test
