#pragma once

// The keys under which the meta information of a scan, of each of its
// B-scans and of its localizer is filed (key to value maps of the decoder,
// the scan, the B-scan and the localizer). The decoder writes them, the views
// and modules read them back and show them to the user, so the texts are
// exact, blanks and case included. Constant-initialised: they exist before
// any code runs and for the whole life of the process.
//
// Both the B-scan and the localizer groups hold "Height", "Id", "Laterality",
// "Number Averaged", "Resolution Type", "Acquisition Time" and "Width"; the
// B-scan spacing keys carry no blank where the localizer ones do.

namespace krv::oct {

// Of the scan as a whole: the patient, the series and the study.
namespace ScanMetaKey {
inline constexpr char PatientBirthDate[] = "Patient Birth Date";
inline constexpr char PatientFirstName[] = "Patient First Name";
inline constexpr char PatientId[] = "Patient Id";
inline constexpr char PatientLastName[] = "Patient Last Name";
inline constexpr char PatientSex[] = "Patient Sex";
inline constexpr char ScanId[] = "Scan Id";
inline constexpr char Manufacturer[] = "Manufacturer";
inline constexpr char ManufacturerModel[] = "Manufacturer Model";
inline constexpr char Modality[] = "Modality";
inline constexpr char ModalityProcedure[] = "Modality Procedure";
inline constexpr char ScanPattern[] = "Scan Pattern";
inline constexpr char StudyDate[] = "Study Date";
inline constexpr char StudyId[] = "Study Id";
inline constexpr char StudyOperator[] = "Study Operator";
} // namespace ScanMetaKey

// Of one B-scan.
namespace BScanMetaKey {
inline constexpr char CenterX[] = "CenterX";
inline constexpr char CenterY[] = "CenterY";
inline constexpr char Direction[] = "Direction";
inline constexpr char EndX[] = "EndX";
inline constexpr char EndY[] = "EndY";
inline constexpr char Height[] = "Height";
inline constexpr char Id[] = "Id";
inline constexpr char Quality[] = "Quality";
inline constexpr char Laterality[] = "Laterality";
inline constexpr char NumberAveraged[] = "Number Averaged";
inline constexpr char ResolutionType[] = "Resolution Type";
inline constexpr char SpacingX[] = "SpacingX";
inline constexpr char SpacingY[] = "SpacingY";
inline constexpr char StartX[] = "StartX";
inline constexpr char StartY[] = "StartY";
inline constexpr char AcquisitionTime[] = "Acquisition Time";
inline constexpr char Width[] = "Width";
} // namespace BScanMetaKey

// Of the localizer (fundus) image.
namespace LocalizerMetaKey {
inline constexpr char Angle[] = "Angle";
inline constexpr char AutoSensorGain[] = "Auto Sensor Gain";
inline constexpr char FixationTarget[] = "Fixation Target";
inline constexpr char Focus[] = "Focus";
inline constexpr char Height[] = "Height";
inline constexpr char ImageFileExtension[] = "Image File Extension";
inline constexpr char Id[] = "Id";
inline constexpr char Laterality[] = "Laterality";
inline constexpr char LightSource[] = "Light Source";
inline constexpr char NumberAveraged[] = "Number Averaged";
inline constexpr char ResolutionType[] = "Resolution Type";
inline constexpr char SensorGain[] = "Sensor Gain";
inline constexpr char SpacingX[] = "Spacing X";
inline constexpr char SpacingY[] = "Spacing Y";
inline constexpr char AcquisitionTime[] = "Acquisition Time";
inline constexpr char Width[] = "Width";
} // namespace LocalizerMetaKey

} // namespace krv::oct
