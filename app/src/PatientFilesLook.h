#pragma once

#include "QtPatientModelUpdateCheck.h"

#include <QString>

#include <utility>
#include <vector>

namespace krv::oct {

// The patient files of the local repository as one look finds them, without
// reading a patient: their paths in listing order, each with its stamp
// (QtPatientModelUpdateCheck::Stamp), or that the repository could not be
// listed. Two looks at a repository that holds the same patients are equal;
// a patient file that came or went, was changed, replaced or had its modes
// changed (so that it can be read now, or no longer) makes them differ. A
// look costs a listing and a look at each file.
class PatientFilesLook
{
public:
    // Lists the repository (DataIOManager::patientList, which tells a
    // repository folder that cannot be used once, where it finds it) and
    // looks at each file.
    static PatientFilesLook take();

    bool isListed() const { return m_listed; }

    bool operator==(const PatientFilesLook& other) const;
    bool operator!=(const PatientFilesLook& other) const { return !(*this == other); }

private:
    using Stamp = QtPatientModelUpdateCheck::Stamp;

    bool m_listed = false;
    std::vector<std::pair<QString, Stamp>> m_files;
};

} // namespace krv::oct
