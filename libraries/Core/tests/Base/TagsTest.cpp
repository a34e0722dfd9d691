/*
 * Checks the texts of the tag constants, that no two of them are equal, and that a tag can be read
 * while global objects are still being initialised. For the last, readBeforeMain copies a tag at
 * load time and the test compares the copy later, so a tag filled in too late would show.
 */
#include "Base/Tags.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <set>

using krv::Tags;

namespace {

// Read during this program's own load-time initialisation.
const QString readBeforeMain = Tags::Modalities::OCT;

} // namespace

TEST(Tags, ValuesAreTheirQualifiedNamesExceptTheBirthdate)
{
    struct Case
    {
        const QString& tag;
        const char* text;
    };
    const Case cases[] = {
        {Tags::Keys::Modality, "krv::Tags::Keys::Modality"},
        {Tags::Keys::PatientId, "krv::Tags::Keys::PatientId"},
        {Tags::Keys::PatientSex, "krv::Tags::Keys::PatientSex"},
        {Tags::Keys::PatientBirthdate, "krv::Tags::Keys::Patientdate"},
        {Tags::Modalities::CT, "krv::Tags::Modalities::CT"},
        {Tags::Modalities::MRI, "krv::Tags::Modalities::MRI"},
        {Tags::Modalities::OCT, "krv::Tags::Modalities::OCT"},
        {Tags::Modalities::OphthalmicPhotography, "krv::Tags::Modalities::OphthalmicPhotography"},
        {Tags::Modalities::Optomap, "krv::Tags::Modalities::Optomap"},
        {Tags::Modalities::XRay, "krv::Tags::Modalities::XRay"},
    };
    std::set<QString> distinct;
    for (const Case& c : cases) {
        EXPECT_EQ(c.tag, c.text);
        distinct.insert(c.tag);
    }
    // The set drops duplicates, so its size equals the table's ten entries only if every text is
    // different.
    EXPECT_EQ(distinct.size(), std::size(cases));
    EXPECT_NE(Tags::Keys::PatientBirthdate, "krv::Tags::Keys::PatientBirthdate");
    EXPECT_EQ(readBeforeMain, "krv::Tags::Modalities::OCT");
}
