/*
 * Pairs the path of each listed patient file with a stamp taken through that same listing; a
 * failed listing returns early, as a look without files.
 */
#include "PatientFilesLook.h"

#include "Base/URI.h"
#include "IO/PatientListing.h"

namespace krv::oct {

PatientFilesLook PatientFilesLook::take()
{
    PatientFilesLook look;
    // Each file looked at in the folder that the listing compared.
    CaError error;
    const krv::PatientListing listing = krv::PatientListing::list(&error);
    if (error != CaError::nullError)
        return look;
    look.m_listed = true;
    look.m_files.reserve(listing.files().size());
    for (const krv::URI& file : listing.files())
        look.m_files.emplace_back(file.path(QUrl::FullyDecoded), Stamp::ofEntry(listing, file));
    return look;
}

bool PatientFilesLook::operator==(const PatientFilesLook& other) const
{
    // Two failed looks are equal; a failed one differs from an empty repository only by the flag.
    return m_listed == other.m_listed && m_files == other.m_files;
}

} // namespace krv::oct
