#pragma once

#include "krvModulesExport.h"

#include <QtGlobal>

// What stores of patient files that the end of the program cut short left
// in the patient repository: a store writes the new file beside the patient
// file under the name krv::AtomicFile gives it ("<name>.xml.<8 hexadecimal
// digits>.part") and renames it over the patient file only when it is
// complete.
class KRV_MODULES_EXPORT PatientFileLeftovers
{
public:
    // At the start of the program: removes from the patient repository,
    // reached through the folder opened once, every entry of exactly that
    // form (of a patient file's name, which the repository lists) that is
    // this user's own regular file, last changed at least an hour ago
    // (krv::AtomicFile::removeOldTemporaries). Anything else under such a
    // name (a link, a pipe, a folder, another user's file, a file that may
    // still be written) is left and logged with why, one line per kind of
    // reason;
    // entries of other names, the temporary files of older versions
    // ("patient_1.xml.AbCdEf") and the user's look-alikes
    // ("patient_1.xml.backup") among them, are not looked at.
    static void removeOld();

    PatientFileLeftovers() = delete;
};
