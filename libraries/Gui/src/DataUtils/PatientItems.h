#pragma once

#include "krvGuiExport.h"

#include <QString>

#include <vector>

class Data;
class Patient;

namespace krv {

// One item of a patient's tree.
struct PatientItem
{
    Data* item = nullptr;
    // The item it was first reached from; null for the patient.
    Data* parent = nullptr;
    // Its ids from the patient down, joined by "/" ("Study_0/Scan"); empty
    // for the patient.
    QString name;
};

// Every item of the patient once, the patient first, wherever it sits: the
// patient's children (studies, pictures, ...), their items, items nested
// below those, and the items that results were computed from, which a
// patient file may hold inside the result alone. The export and the import
// carry the files of exactly these items, so that a patient never names a
// file of the repository it left nor one that did not come with it. The
// patient holds the items: the pointers are good while it does.
KRV_GUI_EXPORT std::vector<PatientItem> patientItems(Patient* patient);

} // namespace krv
