/*
 * Checks how an object derived from CaObject is identified: every new object gets an id of its
 * own, a copy keeps the id of its source, and the printed form ends with it.
 */
#include "Base/CaObject.h"

#include "krvBase/StringMixer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class Object : public CaObject
{
};

} // namespace

TEST(CaObject, IdentifierIsNewPerObjectAndCopiedWithIt)
{
    const Object first;
    const Object second;
    EXPECT_FALSE(first == second);
    EXPECT_FALSE(first.getObjectId().empty());

    const Object copy(first);
    EXPECT_TRUE(copy == first);
    EXPECT_EQ(copy.getObjectId(), first.getObjectId());
}

TEST(CaObject, ClassIdAndPrintedForm)
{
    const Object object;
    // Object overrides nothing, so it reports the base class's name.
    EXPECT_EQ(object.getClassId().toStdString(), "CaObject");
    EXPECT_TRUE(object.isA("CaObject"));
    EXPECT_FALSE(object.isA("Data"));

    std::ostringstream out;
    out << object;
    EXPECT_EQ(out.str(), "CaObject:\n=========\nRunTimeID: " + object.getObjectId() + "\n");
}
