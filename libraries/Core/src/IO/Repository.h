#pragma once

namespace krv {

// The repositories that the settings name: the folder of the patient files,
// that of the configurations, and that of the files of the patients' items
// (binary data).
enum class Repository { Patients, Configurations, BinaryData };

} // namespace krv
