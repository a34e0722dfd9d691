/*
 * Defines the constants of Tags, each with its text written out as a literal, so that renaming a
 * constant in the code leaves its text as it was.
 */
#include "Base/Tags.h"

namespace krv {

const QString Tags::Keys::Modality = QStringLiteral("krv::Tags::Keys::Modality");
const QString Tags::Keys::PatientId = QStringLiteral("krv::Tags::Keys::PatientId");
const QString Tags::Keys::PatientSex = QStringLiteral("krv::Tags::Keys::PatientSex");
// Stored data carries this text: it is not the constant's own name.
const QString Tags::Keys::PatientBirthdate = QStringLiteral("krv::Tags::Keys::Patientdate");

// Objects set up at program start: initializers of statics in other source files cannot rely on
// these having their text yet.
const QString Tags::Modalities::CT = QStringLiteral("krv::Tags::Modalities::CT");
const QString Tags::Modalities::MRI = QStringLiteral("krv::Tags::Modalities::MRI");
const QString Tags::Modalities::OCT = QStringLiteral("krv::Tags::Modalities::OCT");
const QString Tags::Modalities::OphthalmicPhotography =
    QStringLiteral("krv::Tags::Modalities::OphthalmicPhotography");
const QString Tags::Modalities::Optomap = QStringLiteral("krv::Tags::Modalities::Optomap");
const QString Tags::Modalities::XRay = QStringLiteral("krv::Tags::Modalities::XRay");

} // namespace krv
