#pragma once

#include "Base/CaError.h"
#include "Data/DataPointer.h"
#include "krvCoreExport.h"

#include <QString>

#include <string>
#include <vector>

class Configuration;
class MetaInformation;
class Patient;
class StorableData;

namespace krv {
class URI;
}

// The front end through which documents are stored and loaded: patients in
// the local patient repository, named configurations in the configuration
// repository, and any stored item at a URI. The tree codec is chosen by the
// codec scheme of the location. Loads never end the program on a malformed
// file: what the item's reading throws comes back as an I/O error whose
// cause is a parse error.
class KRV_CORE_EXPORT DataIOManager
{
public:
    static const std::string& invalidDataError;
    // No tree codec for the codec scheme of the location.
    static const std::string& accessSchemeUnknownError;
    // The item's load or save, or the head reading, failed: see the cause.
    static const std::string& ioError;

    // Reads item from uri and sets its location on success.
    static CaError load(const krv::URI& uri, StorableData* item);
    // Writes the binary parts of the items below item, then item, to its
    // location.
    static CaError store(StorableData* item);

    // Loads into patient, or into a new patient when it is empty.
    static CaError loadPatient(const krv::URI& uri, DataPointer<Patient>& patient);
    // A patient without location first gets a new file in the local patient
    // repository, named "patient_" + a number not yet used there.
    static CaError storePatient(DataPointer<Patient> patient);
    // Only the head record of a stored patient.
    static CaError loadPatientMetaInfo(const krv::URI& uri, MetaInformation& meta);
    // Appends the stored patients of the local patient repository; empty
    // files are left out.
    static CaError patientList(std::vector<krv::URI>& uris);
    // Removes the patient's file; the item keeps its location.
    static CaError removePatient(DataPointer<Patient> patient);
    // Stores a copy of the patient at source as a new file in the repository
    // directory destination, with copies of its binary files beside it.
    static CaError copyPatient(const krv::URI& source, const krv::URI& destination);

    // base + "_" + the seconds since 1970-01-01 00:00 UTC.
    static QString generateUniqueName(const QString& base);

    // Both do nothing when the settings switch storing or loading of
    // configurations off.
    static CaError loadConfiguration(const QString& name, DataPointer<Configuration>& configuration);
    static CaError storeConfiguration(const QString& name, DataPointer<Configuration> configuration);

    DataIOManager() = delete;
    DataIOManager(const DataIOManager&) = delete;
    DataIOManager& operator=(const DataIOManager&) = delete;

private:
    ~DataIOManager() = default;

    // A new patient file in directory whose name no existing file has.
    static krv::URI freePatientUri(const krv::URI& directory, CaError& error);
    // Removes the files of a copy that was given up.
    static void removeCopies(const std::vector<krv::URI>& copies);
};
