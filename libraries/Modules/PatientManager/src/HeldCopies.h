#pragma once

#include "Data/DataPointer.h"
#include "krvModulesExport.h"

#include <memory>

class Patient;
class RepositoryStaging;

// The stagings of the copies that Add Data put in place for a patient's
// change that is not stored yet (RepositoryStaging::placeCopies), each
// holding its lock while the program runs, so that no other program's start
// takes them for an ended one's. Each ends at its patient's next store, and
// every one left ends when the program quits, after the quit stored or let
// go of the patients: the copies that a stored patient names stay, the
// others go (RepositoryStaging::end), so that a clean quit leaves no
// staging behind. A program that ends otherwise leaves them to its next
// start.
class KRV_MODULES_EXPORT HeldCopies
{
public:
    HeldCopies() = delete;

    // Holds staging until patient is stored or the program quits.
    static void hold(const DataPointer<Patient>& patient, std::unique_ptr<RepositoryStaging> staging);
    // Ends the stagings held for patient, which was just stored.
    static void stored(const Patient& patient);
    // Ends every staging held: the program quits.
    static void endAll();
};
