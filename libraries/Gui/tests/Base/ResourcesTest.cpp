// Icons by name, theme and search order. The test program compiles two
// themes of its own (see CMakeLists.txt): themeA holds "Up" drawn as "Down",
// "nested/Find" drawn as "Ok" and a picture named "default"; themeB holds
// "Up" drawn as "Back" and "Ok" drawn as "Cut".

#include "Base/Resources.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The tests ask Resources for icons by name and theme and compare their pixels with pictures
// loaded directly from the compiled resources. Both sides are brought to the same image format, so
// that equality means the same picture. A name that is not found is recognised by the placeholder
// picture. The icon search order is shared by all callers, so the fixture clears it after each
// test.
QImage pictureOf(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage resource(const QString& path)
{
    const QImage image(path);
    // A wrong path would give a null image, and two null images compare equal, so a failed load is
    // reported here.
    EXPECT_FALSE(image.isNull()) << path.toStdString();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage defaultPicture(const QString& name)
{
    return resource(":/icons/default/" + name);
}

class Icons : public ::testing::Test
{
protected:
    // The order outlives the test that set it, and would otherwise change which theme later
    // lookups without a theme find first.
    void TearDown() override { Resources::setIconSearchOrder({}); }

    const QImage placeholder = resource(":/krvGui/placeholder");
};

TEST_F(Icons, EveryNameOfTheLibraryHasAPictureOfItsOwn)
{
    const std::vector<QString> names = {
        "add", "Exit", "Configure", "cancel", "delete", "remove", "ConfigureFileEditor", "Screenshot",
        "Ok", "Up", "Add", "Cut", "New", "Back", "Copy", "Down", "Edit", "Find", "Zoom", "Paste", "Print",
        "ZoomFit", "ZoomOut", "Cancel", "Delete", "PatientViewer", "Remove", "ZoomIn", "DoubleUpArrow",
        "DoubleLeftArrow", "UpArrow", "DoubleDownArrow", "Forward", "LeftArrow", "DoubleRightArrow",
        "DownArrow", "History", "RightArrow"};
    std::vector<QImage> seen;
    for (const QString& name : names) {
        // The theme is named because a lookup without one would find "Up" and "Ok" in the test
        // themes first.
        const QImage picture = pictureOf(Resources::icon(name, "default"));
        EXPECT_EQ(picture, defaultPicture(name)) << name.toStdString();
        EXPECT_NE(picture, placeholder) << name.toStdString();
        // Each picture is compared with those before it, so two names that share a picture are
        // caught.
        for (const QImage& other : seen)
            EXPECT_NE(picture, other) << name.toStdString() << " looks like another icon";
        seen.push_back(picture);
    }
}

TEST_F(Icons, NamesAreCaseSensitive)
{
    EXPECT_EQ(pictureOf(Resources::icon("remove", QString())), defaultPicture("remove"));
    EXPECT_EQ(pictureOf(Resources::icon("Remove", QString())), defaultPicture("Remove"));
    EXPECT_NE(defaultPicture("remove"), defaultPicture("Remove"));
    EXPECT_EQ(pictureOf(Resources::icon("REMOVE", QString())), placeholder);
}

TEST_F(Icons, UnknownNamesAndPicturesNamedDefaultGiveThePlaceholder)
{
    // An empty theme stands for no theme. An unknown theme gives the placeholder even for "Up",
    // which other themes do have.
    for (const auto& [name, theme] : std::vector<std::pair<QString, QString>>{
             {"NoSuchIcon", ""}, {"", ""}, {"default", ""}, {"default", "themeA"}, {"Up", "noSuchTheme"}}) {
        const QIcon icon = Resources::icon(name, theme);
        EXPECT_FALSE(icon.isNull()) << name.toStdString();
        EXPECT_EQ(pictureOf(icon), placeholder) << name.toStdString() << " in " << theme.toStdString();
    }
}

TEST_F(Icons, AThemeIsSearchedToItsDepthWithoutFallingBackToTheDefault)
{
    EXPECT_EQ(pictureOf(Resources::icon("Up", "themeA")), defaultPicture("Down"));
    EXPECT_EQ(pictureOf(Resources::icon("Find", "themeA")), defaultPicture("Ok"));
    // "Cut" exists among the default icons but not in themeA, and a named theme is searched alone.
    EXPECT_EQ(pictureOf(Resources::icon("Cut", "themeA")), placeholder);
    EXPECT_EQ(pictureOf(Resources::icon("Up", "default")), defaultPicture("Up"));
}

TEST_F(Icons, WithoutThemeTheSearchOrderComesFirstThenOtherThemesThenTheDefault)
{
    // Both themes have "Up", so the first in the list decides: themeB gives the picture of "Back",
    // themeA that of "Down".
    Resources::setIconSearchOrder({"themeB", "themeA"});
    EXPECT_EQ(pictureOf(Resources::icon("Up", QString())), defaultPicture("Back"));
    Resources::setIconSearchOrder({"themeA"});
    EXPECT_EQ(pictureOf(Resources::icon("Up", QString())), defaultPicture("Down"));

    // With an empty order the themes are still searched: "Ok" comes from themeB, while "Remove",
    // which neither theme has, comes from the default icons.
    Resources::setIconSearchOrder({});
    EXPECT_EQ(pictureOf(Resources::icon("Ok", QString())), defaultPicture("Cut"))
        << "a theme's picture comes before the default one";
    EXPECT_EQ(pictureOf(Resources::icon("Remove", QString())), defaultPicture("Remove"));
}

} // namespace
