// Which names the dialog for a new settings key accepts.

#include "Widgets/AddKeyDialog.h"

#include "SettingsFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using krv::AddKeyDialog;

namespace {

// Gives each test an open settings store, which the dialog consults to tell free names from taken
// ones.
class AddKey : public krv::test::SettingsFile
{
protected:
    // The base set-up runs first, because open() works on what it prepares.
    void SetUp() override
    {
        SettingsFile::SetUp();
        settings.reset(open());
    }

    static QPushButton* addButton(const AddKeyDialog& dialog)
    {
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == "Add")
                return button;
        }
        return nullptr;
    }

    std::unique_ptr<QSettings> settings;
};

// A name is refused if it is a key or a group already, is empty, or ends in a slash. Extra slashes
// do not make a name new: "/Navigation//Port" is still the taken "Navigation/Port".
TEST_F(AddKey, OnlyAFreeKeyNameCanBeAdded)
{
    struct Case
    {
        QString name;
        bool free;
    };
    const std::vector<Case> cases = {
        {"Korvel/Application/NewKey", true},
        {"Top", true},
        {"Korvel/Application/", false},
        {"Korvel/Application", false},
        {"Korvel", false},
        {"Navigation/Port", false},
        {"/Navigation//Port", false},
        {"Navigation/Port/", false},
        {"", false},
        {"/", false},
    };
    AddKeyDialog dialog(nullptr, settings.get(), nullptr, QString());
    auto* edit = dialog.findChild<QLineEdit*>();
    for (const Case& c : cases) {
        edit->clear();
        // Typing one letter too many and deleting it makes the text change even for the empty
        // name, so the check runs in every case.
        QTest::keyClicks(edit, c.name + "x");
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(addButton(dialog)->isEnabled(), c.free) << "\"" << c.name.toStdString() << "\"";
    }
}

TEST_F(AddKey, TheInitialNameIsCheckedToo)
{
    // The temporary dialog lives until the end of the full expression, so its button is still
    // valid when asked.
    EXPECT_FALSE(addButton(AddKeyDialog(nullptr, settings.get(), nullptr, "Navigation/Port"))->isEnabled());
    EXPECT_TRUE(addButton(AddKeyDialog(nullptr, settings.get(), nullptr, "Navigation/Host"))->isEnabled());
}

// Leading and doubled slashes are dropped, so key() returns the form under which QSettings stores
// the entry.
TEST_F(AddKey, TheEnteredKeyIsFiledAsTheStoreFilesIt)
{
    AddKeyDialog dialog(nullptr, settings.get(), nullptr, QString());
    QTest::keyClicks(dialog.findChild<QLineEdit*>(), "/Navigation//Host");
    EXPECT_EQ(dialog.key(), "Navigation/Host");
    EXPECT_EQ(dialog.value(), QVariant(QString())) << "the first type is the default";
}

} // namespace
