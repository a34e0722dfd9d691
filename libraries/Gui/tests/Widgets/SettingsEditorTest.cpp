// The settings editor over a settings file: the tree of groups and keys,
// search, in-place edits written to the store, adding and deleting keys,
// and the application's editor dialog.

#include "Widgets/SettingsEditor.h"

#include "AppBase/AppBase.h"
#include "AppBase/AppBaseImpl.h"
#include "Base/URI.h"
#include "GuiTestSession.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolders.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "Screenshots.h"
#include "SettingsFixture.h"
#include "StdoutCapture.h"
#include "TestShell.h"
#include "Widgets/SettingsEditorDialog.h"
#include "Widgets/SettingsEditorTree.h"
#include "Widgets/SettingsEditorTreeKorvelGUIApps.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using krv::SettingsEditor;
using krv::SettingsEditorTree;
using krv::SettingsEditorTreeKorvelGUIApps;
using krv::test::itemKeys;
using krv::test::itemOf;
using krv::test::ModalDriver;

namespace {

QToolButton* toolWithTip(QWidget* widget, const QString& toolTip)
{
    for (QToolButton* button : widget->findChildren<QToolButton*>()) {
        if (button->toolTip() == toolTip)
            return button;
    }
    return nullptr;
}

// Text typed into the value's cell of key as a user types it: the editor
// opened on the value, its text replaced; the key that ends the edit is
// left to the caller.
void typeIntoTheCell(SettingsEditor& editor, const QString& key, const QString& text)
{
    QTreeWidgetItem* item = itemOf(editor, key);
    ASSERT_NE(item, nullptr) << key.toStdString();
    editor.setCurrentItem(item, SettingsEditor::ValueColumn);
    editor.editItem(item, SettingsEditor::ValueColumn);
    auto* edit = editor.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Ends the edit of the open cell with key; the view closes its editor at the
// next turn of the loop.
void endTheEdit(SettingsEditor& editor, Qt::Key key)
{
    auto* edit = editor.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    QTest::keyClick(edit, key);
    EXPECT_TRUE(QTest::qWaitFor([&editor] { return editor.viewport()->findChild<QLineEdit*>() == nullptr; },
                                krv::test::patienceMs));
}

class SettingsEditorOverFile : public krv::test::SettingsFile
{
protected:
    void SetUp() override
    {
        SettingsFile::SetUp();
        tree.setSettingsObject(open());
        tree.show();
    }

    SettingsEditor& editor() const { return *tree.findChild<SettingsEditor*>(); }
    QToolButton* removeButton() const { return toolWithTip(const_cast<SettingsEditorTree*>(&tree), removeTip); }
    QToolButton* addButton() const { return toolWithTip(const_cast<SettingsEditorTree*>(&tree), addTip); }
    QLineEdit* searchEdit() const { return tree.findChild<QLineEdit*>(); }

    void select(const QString& key)
    {
        QTreeWidgetItem* item = itemOf(editor(), key);
        ASSERT_NE(item, nullptr) << key.toStdString();
        editor().setCurrentItem(item);
    }

    // Edits the value of the key in place as a user does: the editor
    // opened on the value, the text typed, Return.
    void typeValue(const QString& key, const QString& text)
    {
        ASSERT_NO_FATAL_FAILURE(typeIntoTheCell(editor(), key, text));
        endTheEdit(editor(), Qt::Key_Return);
    }

    const QString removeTip = "Remove selected key from configuration database";
    const QString addTip = "Add a new key to configuration database";
    SettingsEditorTree tree;
};

TEST_F(SettingsEditorOverFile, ShowsGroupsAsOpenFoldersAndKeysWithTypeAndValue)
{
    EXPECT_EQ(itemKeys(editor()), allItems());
    const QTreeWidgetItem* header = editor().headerItem();
    EXPECT_EQ(QStringList({header->text(0), header->text(1), header->text(2)}),
              QStringList({"Setting", "Type", "Value"}));

    struct Row
    {
        QString key;
        QString type;
        QString value;
    };
    const std::vector<Row> rows = {
        {"Korvel/Application/QtQuadView/ButtonColor", "QColor", "(10,20,30,255)"},
        {"Korvel/Gui/Frame", "QRect", "(1,2,3,4)"},
        {"Korvel/Gui/Position", "Vector3d", "[1.5, -2, 3.25]"},
        {"Flags", "QBitArray", "<QBitArray>"},
        {"Korvel/Gui/", "", ""},
    };
    for (const Row& row : rows) {
        const QTreeWidgetItem* item = itemOf(editor(), row.key);
        ASSERT_NE(item, nullptr) << row.key.toStdString();
        EXPECT_EQ(item->text(1), row.type) << row.key.toStdString();
        EXPECT_EQ(item->text(2), row.value) << row.key.toStdString();
    }
    EXPECT_TRUE(itemOf(editor(), "Korvel/Application/")->isExpanded());
    EXPECT_EQ(editor().sizeHint(), QSize(800, 600));
}

TEST_F(SettingsEditorOverFile, SearchKeepsMatchingKeysWithTheirGroupsWhateverTheCase)
{
    struct Case
    {
        QString search;
        QStringList shown;
    };
    const QStringList colour = {"Korvel/", "Korvel/Application/", "Korvel/Application/QtQuadView/",
                                "Korvel/Application/QtQuadView/ButtonColor"};
    const std::vector<Case> cases = {
        {"color", colour},
        {"COLOR", colour},
        {"gui", {"Korvel/", "Korvel/Gui/", "Korvel/Gui/Frame", "Korvel/Gui/Position"}},
        {"port", {"Navigation/", "Navigation/Port"}},
        {"no such key", {}},
    };
    for (const Case& c : cases) {
        searchEdit()->clear();
        QTest::keyClicks(searchEdit(), c.search);
        EXPECT_EQ(itemKeys(editor()), c.shown) << c.search.toStdString();
    }

    toolWithTip(&tree, "Clear current search")->click();
    EXPECT_EQ(searchEdit()->text(), "");
    EXPECT_EQ(itemKeys(editor()), allItems());
}

TEST_F(SettingsEditorOverFile, CommittedEditsAreInTheStoreAndSurviveReReading)
{
    struct Case
    {
        QString key;
        QString typed;
        QVariant stored;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"Korvel/Application/QtQuadView/ButtonColor", "(300,10,10,255)", QVariant(QColor(255, 10, 10, 255)),
         "(255,10,10,255)"},
        {"Korvel/Gui/Position", "(4.5, -1, .25)", QVariant::fromValue(Vector3d(4.5, -1, 0.25)), "[4.5, -1, 0.25]"},
        {"Korvel/Gui/Frame", "(5,6,7,8)", QVariant(QRect(5, 6, 7, 8)), "(5,6,7,8)"},
        {"Korvel/Application/ScreenshotLocation", "/data/shots", QVariant(QString("/data/shots")), "/data/shots"},
    };
    for (const Case& c : cases) {
        typeValue(c.key, c.typed);
        editor().refresh();
        EXPECT_EQ(stored(c.key), c.stored) << c.key.toStdString();
        EXPECT_EQ(itemOf(editor(), c.key)->text(2), c.shown) << c.key.toStdString();
    }
}

TEST_F(SettingsEditorOverFile, ValuesThatCannotBeEditedOpenNoEditor)
{
    for (const QString& key : {QString("Flags"), QString("Korvel/Gui/")}) {
        QTreeWidgetItem* item = itemOf(editor(), key);
        ASSERT_NE(item, nullptr);
        editor().editItem(item, SettingsEditor::ValueColumn);
        EXPECT_EQ(editor().viewport()->findChild<QLineEdit*>(), nullptr) << key.toStdString();
    }
}

TEST_F(SettingsEditorOverFile, TheKeyToolsNeedACurrentItem)
{
    EXPECT_FALSE(removeButton()->isEnabled());
    EXPECT_FALSE(addButton()->isEnabled());
    select("Navigation/Port");
    EXPECT_TRUE(removeButton()->isEnabled());
    EXPECT_TRUE(addButton()->isEnabled());
    QTest::keyClicks(searchEdit(), "gui");
    EXPECT_FALSE(removeButton()->isEnabled()) << "the search rebuilt the tree";
    EXPECT_EQ(tree.focusWidget(), searchEdit());
}

TEST_F(SettingsEditorOverFile, DeletingAGroupAsksAndRemovesAllItsKeys)
{
    struct Case
    {
        const char* what;
        std::function<void()> trigger;
        QMessageBox::StandardButton answer;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"remove tool, No", [this] { removeButton()->click(); }, QMessageBox::No, false},
        {"remove tool, Yes", [this] { removeButton()->click(); }, QMessageBox::Yes, true},
        {"Delete key, Yes", [this] { QTest::keyClick(&editor(), Qt::Key_Delete); }, QMessageBox::Yes, true},
    };
    for (const Case& c : cases) {
        fill();
        tree.setSettingsObject(open());
        select("Korvel/Application/");
        QString text;
        QString informative;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        ModalDriver driver;
        driver
            .then([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                text = box->text();
                informative = box->informativeText();
                defaultButton = box->standardButton(box->defaultButton());
            })
            .then(ModalDriver::clicking(c.answer));
        c.trigger();
        EXPECT_EQ(text, "Delete the following key from configuration:") << c.what;
        EXPECT_EQ(informative, "Korvel/Application/") << c.what;
        EXPECT_EQ(defaultButton, QMessageBox::No) << c.what;

        const QStringList left = QSettings(path(), QSettings::IniFormat).allKeys();
        const QStringList expected = c.removed ? QStringList({"Flags", "Korvel/Gui/Frame", "Korvel/Gui/Position",
                                                              "Navigation/Port"})
                                               : QStringList({"Flags", "Korvel/Application/QtQuadView/ButtonColor",
                                                              "Korvel/Application/QtQuadView/Layout",
                                                              "Korvel/Application/ScreenshotLocation",
                                                              "Korvel/Gui/Frame", "Korvel/Gui/Position",
                                                              "Navigation/Port"});
        EXPECT_EQ(left, expected) << c.what;
        EXPECT_EQ(itemOf(editor(), "Korvel/Application/") == nullptr, c.removed) << c.what;
    }
}

TEST_F(SettingsEditorOverFile, AddingAKeyWritesTheChosenTypesFirstValue)
{
    select("Korvel/Gui/Frame");
    QString initial;
    bool addEnabledAtFirst = true;
    ModalDriver driver;
    driver
        .then([&](QWidget* dialog) {
            initial = dialog->findChild<QLineEdit*>()->text();
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->text() == "Add")
                    addEnabledAtFirst = button->isEnabled();
            }
            ModalDriver::type(dialog, "Korvel/Gui/Origin");
            auto* types = dialog->findChild<QComboBox*>();
            types->setCurrentIndex(types->findText("QRect"));
        })
        .then(ModalDriver::clicking("Add"));
    addButton()->click();

    EXPECT_EQ(initial, "Korvel/Gui/Frame");
    EXPECT_FALSE(addEnabledAtFirst) << "the key exists";
    const QTreeWidgetItem* added = itemOf(editor(), "Korvel/Gui/Origin");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->text(1), "QRect");
    EXPECT_EQ(added->text(2), "(0,0,0,0)");
    EXPECT_EQ(stored("Korvel/Gui/Origin"), QVariant(QRect()));

    driver.then(ModalDriver::typing("Korvel/Gui/Cancelled")).then(ModalDriver::clicking("Cancel"));
    addButton()->click();
    EXPECT_FALSE(QSettings(path(), QSettings::IniFormat).contains("Korvel/Gui/Cancelled"));
}

TEST_F(SettingsEditorOverFile, ItemsThatStillExistSurviveARefresh)
{
    select("Navigation/Port");
    QTreeWidgetItem* current = editor().currentItem();
    {
        std::unique_ptr<QSettings> other(open());
        other->setValue("Navigation/Host", "localhost");
        other->remove("Korvel/Gui");
    }
    editor().refresh();
    EXPECT_EQ(editor().currentItem(), current);
    EXPECT_EQ(itemKeys(editor()).filter("Navigation"), QStringList({"Navigation/", "Navigation/Host", "Navigation/Port"}));
    EXPECT_FALSE(itemKeys(editor()).contains("Korvel/Gui/"));
}

TEST_F(SettingsEditorOverFile, AStoreIsDeletedOnlyByTheEditorThatOwnsIt)
{
    QPointer<QSettings> owned(editor().getCurrentSettingsObj());
    std::unique_ptr<QSettings> shared(open());
    editor().setSettingsObject(shared.get(), false);
    EXPECT_TRUE(owned.isNull()) << "the owned store goes when replaced";
    {
        SettingsEditorTreeKorvelGUIApps applicationTree(shared.get());
        std::unique_ptr<QSettings> other(open());
        applicationTree.setSettingsObject(other.get());
        EXPECT_EQ(applicationTree.findChild<SettingsEditor*>()->getCurrentSettingsObj(), shared.get());
        EXPECT_EQ(itemKeys(*applicationTree.findChild<SettingsEditor*>()), allItems());
    }
    editor().setSettingsObject(nullptr, false);
    EXPECT_EQ(itemKeys(editor()), QStringList());
    EXPECT_EQ(shared->value("Navigation/Port").toInt(), 2222) << "the shared store is still there";
}

// A settings file written byte by byte, as a damaged or hand-edited one
// comes.
class RawSettingsFile
{
public:
    explicit RawSettingsFile(const QByteArray& bytes)
    {
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
    }

    QString path() const { return m_dir.filePath("settings.ini"); }
    QSettings* open() const { return new QSettings(path(), QSettings::IniFormat); }

private:
    QTemporaryDir m_dir;
};

// A key with an empty group name ("a//b") lists "" among the child groups,
// and entering "" stays in the same group: filling the tree, and searching
// it, went round for ever until the stack ran out. An empty key name cannot
// be read or written; it is not shown either.
TEST(SettingsEditorDamagedFile, EmptyGroupNamesAreSkippedAndEverythingElseIsShown)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QStringList shown;
    };
    const std::vector<Case> cases = {
        {"at the top", "[General]\na//b=1\nx=2\n", {"a", "x"}},
        {"deeper down", "[General]\nKorvel/Application//Layout=2\nKorvel/Application/Mode=normal\n",
         {"Korvel/", "Korvel/Application/", "Korvel/Application/Mode"}},
        {"twice in a row", "[General]\nc///d=3\nc/e=4\n", {"c/", "c/e"}},
        {"an empty key", "[General]\nk/=5\nk/l=6\n", {"k/", "k/l"}},
    };
    for (const Case& c : cases) {
        const RawSettingsFile file(c.bytes);
        SettingsEditor editor;
        editor.setSettingsObject(file.open(), true);
        EXPECT_EQ(itemKeys(editor), c.shown) << c.what;
        editor.setCurrentSearchString("no such key");
        EXPECT_EQ(itemKeys(editor), QStringList()) << c.what;
        editor.setCurrentSearchString("");
        EXPECT_EQ(itemKeys(editor), c.shown) << c.what;
    }
}

TEST(SettingsEditorDamagedFile, AMegabyteOfRandomBytesIsShownAndSearched)
{
    std::mt19937 random(20240611);
    QByteArray bytes(1 << 20, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xff);
    const RawSettingsFile file(bytes);
    SettingsEditor editor;
    editor.setSettingsObject(file.open(), true);
    const QStringList shown = itemKeys(editor);
    EXPECT_FALSE(shown.isEmpty());
    editor.setCurrentSearchString("a");
    EXPECT_LE(itemKeys(editor).size(), shown.size());
}

// A tree item that counts how often its name is read.
class NameCountingItem : public QTreeWidgetItem
{
public:
    NameCountingItem(const QString& name, int& reads) : m_reads(reads) { setText(0, name); }

    QVariant data(int column, int role) const override
    {
        if (column == 0 && role == Qt::DisplayRole)
            ++m_reads;
        return QTreeWidgetItem::data(column, role);
    }

private:
    int& m_reads;
};

// A group of many keys: the tree shows every key in the store's order,
// keeps the items of keys that are still there whatever was removed or
// added between them, and finds each item by its name without reading the
// names of all the others: the fill took seconds for ten thousand keys and
// minutes for forty thousand.
TEST(SettingsEditorManyKeys, EveryKeyIsFoundOnceAndTheItemsOfKeptKeysSurvive)
{
    const int count = 3000;
    const RawSettingsFile file("");
    {
        std::unique_ptr<QSettings> store(file.open());
        for (int i = 0; i < count; ++i)
            store->setValue(QString("key%1").arg(i, 5, 10, QChar('0')), i);
    }
    std::unique_ptr<QSettings> store(file.open());
    const QStringList keys = store->childKeys();
    ASSERT_EQ(keys.size(), count);

    int reads = 0;
    SettingsEditor editor;
    editor.setSettingsObject(store.get(), false);
    EXPECT_EQ(itemKeys(editor), keys);

    // The items of an earlier fill, as the tree holds them.
    editor.clear();
    std::vector<QTreeWidgetItem*> items;
    for (const QString& key : keys) {
        items.push_back(new NameCountingItem(key, reads));
        editor.addTopLevelItem(items.back());
    }
    reads = 0;
    editor.refresh();
    EXPECT_LE(reads, 2 * count) << "names read for " << count << " keys";
    ASSERT_EQ(editor.topLevelItemCount(), count);
    for (int i = 0; i < count; i += 499) {
        EXPECT_EQ(editor.topLevelItem(i), items[static_cast<size_t>(i)]);
        EXPECT_EQ(editor.topLevelItem(i)->text(SettingsEditor::ValueColumn), QString::number(i));
    }

    // Every third key goes, and a new key comes after every fifth one.
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        if (i % 3 == 0)
            store->remove(keys[i]);
        else
            expected << keys[i];
        if (i % 5 == 0) {
            store->setValue(keys[i] + "a", -i);
            expected << keys[i] + "a";
        }
    }
    editor.refresh();
    EXPECT_EQ(itemKeys(editor), expected);
    EXPECT_EQ(editor.topLevelItem(0)->text(SettingsEditor::NameColumn), "key00000a");
    EXPECT_EQ(editor.topLevelItem(1), items[1]) << "a kept key keeps its item";
    EXPECT_EQ(editor.topLevelItem(2), items[2]);
    EXPECT_EQ(editor.topLevelItem(3)->text(SettingsEditor::NameColumn), "key00004");
    EXPECT_EQ(editor.topLevelItem(3), items[4]);
    SettingsEditor fresh;
    fresh.setSettingsObject(store.get(), false);
    EXPECT_EQ(itemKeys(fresh), expected);
}

// A file of more keys and groups than the editor shows, as a damaged or
// hostile file brings: three million keys in one group took minutes and
// gigabytes to show, and a million in a hundred groups of ten thousand
// still took half a minute while each group showed at most ten thousand.
// The bound is on the whole tree: the first items in the store's order are
// shown, a note under the tree says how many of how many and how many are
// left out, and a search finds the others.
TEST(SettingsEditorManyKeys, TheTreeShowsAtMostItsBoundOfKeysAndGroupsTogetherAndSaysSo)
{
    const int bound = SettingsEditor::maximumShown;
    const auto name = [](int number) { return QString("n%1").arg(number, 6, 10, QChar('0')); };
    struct Case
    {
        const char* what;
        int groups;
        int keys;
        // Below each key of the group "Probe" a key "x" instead.
        bool nested;
    };
    const std::vector<Case> cases = {
        {"as many items as are shown", 1, bound - 1, false},
        {"one key more", 1, bound, false},
        {"a hundred thousand keys in one group", 1, 100000, false},
        {"a hundred thousand groups of one key", 1, 100000, true},
        {"twenty groups of a thousand keys", 20, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes;
        QStringList all;
        int number = 0;
        for (int g = 0; g < c.groups; ++g) {
            const QString group = c.groups == 1 ? QString("Probe") : QString("g%1").arg(g, 2, 10, QChar('0'));
            bytes += "[" + group.toLatin1() + "]\n";
            all << group + "/";
            for (int k = 0; k < c.keys; ++k, ++number) {
                bytes += (name(number) + (c.nested ? "/x=" : "=") + QString::number(k) + "\n").toLatin1();
                all << group + "/" + name(number) + (c.nested ? "/" : "");
                if (c.nested)
                    all << group + "/" + name(number) + "/x";
            }
        }
        const RawSettingsFile file(bytes);
        std::unique_ptr<QSettings> store(file.open());
        SettingsEditorTreeKorvelGUIApps tree(store.get(), nullptr);
        tree.showSystemKeys(false);
        const auto& editor = *tree.findChild<SettingsEditor*>();
        const auto* note = tree.findChild<QLabel*>("omissionNote");
        ASSERT_NE(note, nullptr);

        const int shown = std::min(int(all.size()), bound);
        QStringList expected = all.mid(0, shown);
        // A group whose items are all left out shows as a key does.
        if (expected.last().endsWith("/"))
            expected.last().chop(1);
        EXPECT_EQ(itemKeys(editor), expected);
        QString told;
        if (all.size() > bound)
            told = QString("Showing the first %1 of %2 keys and groups; %3 are left out. Search to find them.")
                       .arg(bound)
                       .arg(all.size())
                       .arg(all.size() - bound);
        EXPECT_EQ(editor.omissionNote(), told);
        EXPECT_EQ(note->text(), told);
        EXPECT_EQ(note->isVisibleTo(&tree), !told.isEmpty());

        const QString last = all.last();
        tree.findChild<QLineEdit*>()->setText(name(number - 1));
        const QString group = last.section('/', 0, 0) + "/";
        const QStringList found = c.nested ? QStringList({group, group + name(number - 1) + "/", last})
                                           : QStringList({group, last});
        EXPECT_EQ(itemKeys(editor), found);
        EXPECT_FALSE(note->isVisibleTo(&tree));
        tree.findChild<QLineEdit*>()->clear();
        EXPECT_EQ(itemKeys(editor).size(), shown);
        EXPECT_EQ(note->text(), told);
    }
}

// A search that matches more than the tree shows is bound as well, and the
// note counts what matches.
TEST(SettingsEditorManyKeys, ASearchThatMatchesMoreThanTheBoundSaysHowManyItLeavesOut)
{
    const int bound = SettingsEditor::maximumShown;
    const int groups = 4;
    const int keys = 6000;
    QByteArray bytes;
    QStringList names;
    for (int k = 0; k < keys; ++k)
        names << (k % 2 == 0 ? "even" : "odd") + QString::number(k);
    for (int g = 0; g < groups; ++g) {
        bytes += "[g" + QByteArray::number(g) + "]\n";
        for (const QString& key : names)
            bytes += key.toLatin1() + "=1\n";
    }
    const RawSettingsFile file(bytes);
    SettingsEditor editor;
    editor.setSettingsObject(file.open(), true);
    for (const QString search : {"EVEN1", "", "odd"}) {
        SCOPED_TRACE(search.toStdString());
        editor.setCurrentSearchString(search);
        const int matching = groups + groups * int(names.filter(search, Qt::CaseInsensitive).size());
        EXPECT_EQ(itemKeys(editor).size(), std::min(matching, bound));
        const QString told =
            matching <= bound
                ? QString()
                : QString("Showing the first %1 of %2 keys and groups; %3 are left out. Search to find them.")
                      .arg(bound)
                      .arg(matching)
                      .arg(matching - bound);
        EXPECT_EQ(editor.omissionNote(), told);
    }
}

TEST(SettingsEditorDialog, EditsTheApplicationsStoreWithoutSystemKeys)
{
    krv::Settings::set("Korvel/Application/EditorProbe", QString("probe"));
    QString title;
    QStringList keys;
    bool fallbacks = true;
    ModalDriver driver;
    driver
        .then([&](QWidget* dialog) {
            title = dialog->windowTitle();
            const auto* editor = dialog->findChild<SettingsEditor*>();
            keys = itemKeys(*editor);
            fallbacks = editor->getCurrentSettingsObj()->fallbacksEnabled();
        })
        .then(ModalDriver::clicking("Ok"));
    const std::string output =
        krv::test::stdoutOf([] { AppBase::instance()->implementation()->showConfigFileEditorDialog(); });

    EXPECT_NE(output.find("AppBaseImpl::showConfigFileEditorDialog\n"), std::string::npos) << output;
    EXPECT_EQ(title, "Application Configuration Editor");
    EXPECT_TRUE(keys.contains("Korvel/Application/EditorProbe"));
    EXPECT_FALSE(fallbacks);
    EXPECT_EQ(driver.pending(), 0);
}

// Closing the settings editor (the tool tab "Launch Application
// Configuration File Editor") checks the three repository folders that the
// settings now name at once, not at each one's first use: a folder to be
// made is made, and what cannot be used is told, all in one message.
TEST(SettingsEditorDialog, ClosingItChecksTheThreeRepositoryFoldersAtOnce)
{
    QTemporaryDir root;
    const QString blocker = root.filePath("drive");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString patients = root.filePath("lab/Patients");
    const krv::test::ScopedSetting patientsNamed("Korvel/Application/LocalPatientRepositoryUri",
                                                 krv::URI::createFileURI("xml", patients).toString());
    const krv::test::ScopedSetting configurationNamed("Korvel/Application/ConfigurationBaseUri",
                                                      QString("file++xml:rel-configuration"));
    const krv::test::ScopedSetting binaryNamed("Korvel/Application/BinaryDataBaseUri",
                                               krv::URI::createFileURI("", blocker + "/BinaryData").toString());
    krv::test::GuiTestSession::clearUserLogs();
    ModalDriver driver;
    driver.then(ModalDriver::clicking("Ok"));
    krv::test::stdoutOf([] { AppBase::instance()->implementation()->showConfigFileEditorDialog(); });
    EXPECT_EQ(driver.pending(), 0);

    EXPECT_TRUE(QFileInfo(patients).isDir()) << "made when the editor closed";
    const std::string told = krv::test::GuiTestSession::userLog("UERROR");
    const std::string unmade = "The folder '" + blocker.toStdString()
                               + "/BinaryData' of the binary data repository, which the setting "
                                 "\"Korvel/Application/BinaryDataBaseUri\" names, could not be made: Not a directory.";
    EXPECT_EQ(told.rfind(unmade, 0), 0u) << told;
    // Parts of one message are a blank line apart.
    EXPECT_NE(told.find("\n\nThe setting \"Korvel/Application/ConfigurationBaseUri\" names \"file++xml:rel-configuration\""),
              std::string::npos)
        << "in the same message: " << told;
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("rel-configuration")));
}

namespace {

const QString patientKey = "Korvel/Application/LocalPatientRepositoryUri";

// The patient folder that a use of the repository gets now.
QString patientFolder()
{
    QString folder;
    krv::test::stdoutOf([&folder] { folder = krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients); });
    return folder;
}

} // namespace

// The patient folder went, and another folder was moved under its name. The
// user names the folder again in the settings editor by typing its value
// again and confirming it (Return, or a click on Ok, which ends the edit):
// the folder that has the name then is used from the editor's Ok on, without
// a word. Opening the editor and closing it with Ok touches no setting, nor
// does opening the value's cell and leaving it with nothing typed, nor a
// value typed and then let go with Escape: opening the editor to look, or to
// change another setting, names no folder, which would take whatever has the
// names of all three repository folders unasked. Nothing is told then
// either.
TEST(SettingsEditorDialog, AFolderValueTypedAgainAndConfirmedNamesTheFolderAgainAndALookDoesNot)
{
    // How the user ends the edit of the value's cell, if one is begun.
    enum class Ending { NoEdit, Return, Escape, OkClicked };
    struct Case
    {
        const char* what;
        // Whether the value is typed again, or nothing.
        bool typed;
        Ending ending;
        bool names;
    };
    const Case cases[] = {
        {"opened and closed with Ok", false, Ending::NoEdit, false},
        {"the value's cell left with Return, nothing typed", false, Ending::Return, false},
        {"the value typed again, Escape", true, Ending::Escape, false},
        {"the value typed again, Return", true, Ending::Return, true},
        {"the value typed again, Ok clicked", true, Ending::OkClicked, true},
    };
    // The edit of the case, in the dialog.
    const auto edit = [](const Case& c, QWidget* dialog, const QString& value) {
        if (c.ending == Ending::NoEdit)
            return;
        // Focus moves only in the active window: a click on Ok ends the
        // edit as the button takes the focus.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, krv::test::patienceMs));
        SettingsEditor& editor = *dialog->findChild<SettingsEditor*>();
        ASSERT_NO_FATAL_FAILURE(typeIntoTheCell(editor, patientKey, c.typed ? value : QString()));
        if (c.ending != Ending::OkClicked) {
            endTheEdit(editor, c.ending == Ending::Return ? Qt::Key_Return : Qt::Key_Escape);
            return;
        }
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == "Ok")
                QTest::mouseClick(button, Qt::LeftButton);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString folder = root.filePath("lab/Patients");
        const QString other = root.filePath("other");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(other));
        const QString value = krv::URI::createFileURI("xml", folder).toString();
        const krv::test::ScopedSetting named(patientKey, value);
        ASSERT_EQ(patientFolder(), folder);
        ASSERT_TRUE(QDir().rename(folder, root.filePath("away")));
        ASSERT_TRUE(QDir().rename(other, folder));
        ASSERT_EQ(patientFolder(), "");
        krv::test::GuiTestSession::clearUserLogs();

        {
            ModalDriver driver;
            driver.then([&](QWidget* dialog) { edit(c, dialog, value); });
            if (c.ending != Ending::OkClicked)
                driver.then(ModalDriver::clicking("Ok"));
            krv::test::stdoutOf([] { AppBase::instance()->implementation()->showConfigFileEditorDialog(); });
            EXPECT_EQ(driver.pending(), 0);
        }
        EXPECT_EQ(krv::test::GuiTestSession::userLog("UERROR"), "") << "nothing told";
        EXPECT_EQ(krv::Settings::get(patientKey, QString()), value);
        EXPECT_EQ(patientFolder(), c.names ? folder : QString());
        EXPECT_EQ(krv::test::GuiTestSession::userLog("UERROR"), "");
    }
}

// The refresh wrote the store's changes and read nothing back: what another
// program wrote to the application's settings file never showed.
TEST(SettingsEditorDialog, ARefreshShowsWhatAnotherProgramChangedInTheApplicationsSettingsFile)
{
    krv::Settings::set("Korvel/Elsewhere/Changed", 1);
    krv::Settings::set("Korvel/Elsewhere/Removed", 2);
    krv::Settings::saveDB();
    krv::SettingsEditorDialog dialog;
    auto* editor = dialog.findChild<SettingsEditor*>();
    ASSERT_TRUE(itemKeys(*editor).contains("Korvel/Elsewhere/Removed"));
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                         + "/korvel.example.org/" + QCoreApplication::applicationFilePath().section('/', -1)
                         + ".conf";
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    {
        QSettings other(file, QSettings::IniFormat);
        other.setValue("Korvel/Elsewhere/Added", "theirs");
        other.setValue("Korvel/Elsewhere/Changed", 10);
        other.remove("Korvel/Elsewhere/Removed");
    }

    editor->refresh();
    const QStringList keys = itemKeys(*editor);
    EXPECT_TRUE(keys.contains("Korvel/Elsewhere/Added")) << keys.join(", ").toStdString();
    EXPECT_FALSE(keys.contains("Korvel/Elsewhere/Removed"));
    const QTreeWidgetItem* added = itemOf(*editor, "Korvel/Elsewhere/Added");
    const QTreeWidgetItem* changed = itemOf(*editor, "Korvel/Elsewhere/Changed");
    ASSERT_TRUE(added && changed);
    EXPECT_EQ(added->text(SettingsEditor::ValueColumn), "theirs");
    EXPECT_EQ(changed->text(SettingsEditor::ValueColumn), "10");
}

// The segmentation reads settings in a worker thread while the settings
// editor may refresh in the GUI thread, over the one store of the
// application. The editor lists that store group by group: a read in
// between must not find its key under the group the editor lists (its
// default then, stored there as if the user had set it). A worker reads in
// a loop while the editor refreshes a bounded number of times: every read
// gives the stored value, and the store gains no key.
TEST(SettingsEditorDialog, ReadsFromOtherThreadsWhileItRefreshesGiveTheStoredValues)
{
    const QString probe = "Korvel/Probe/Read";
    for (int group = 0; group < 20; ++group) {
        for (int key = 0; key < 50; ++key)
            krv::Settings::set(QString("Walked/g%1/k%2").arg(group).arg(key), key);
    }
    krv::Settings::set(probe, QString("stored"));
    krv::SettingsEditorDialog dialog;
    auto* editor = dialog.findChild<SettingsEditor*>();
    ASSERT_NE(editor, nullptr);
    const QStringList keysBefore = krv::Settings::getAllKeys(QString());

    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::atomic<long> wrongReads{0};
    QString firstWrong;
    std::thread worker([&] {
        while (!done) {
            const QString value = krv::Settings::get(probe, QString("default"));
            if (value != "stored" && wrongReads++ == 0)
                firstWrong = value;
            ++reads;
        }
    });
    const auto start = std::chrono::steady_clock::now();
    while (reads == 0 && std::chrono::steady_clock::now() - start < krv::test::patience)
        std::this_thread::yield();
    for (int refresh = 0; refresh < 50; ++refresh)
        editor->refresh();
    done = true;
    worker.join();

    ASSERT_GT(reads, 0) << "the worker read";
    EXPECT_EQ(wrongReads, 0) << "first: " << firstWrong.toStdString() << " of " << reads << " reads";
    EXPECT_EQ(krv::Settings::getAllKeys(QString()), keysBefore) << "no default stored under another group";
    EXPECT_EQ(itemKeys(*editor).filter("Walked/").size(), 1 + 20 * (1 + 50)) << "every group and key shown";
}

// The application's editor over a group of more keys than it shows, with
// the note under the tree; named after the screen's size. Written only when
// KRV_SCREENSHOT_DIR names a folder.
TEST(SettingsEditorScreenshot, TheDialogOverAGroupThatShowsOnlySomeOfItsKeys)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    for (int i = 0; i < SettingsEditor::maximumShown + 2345; ++i)
        krv::Settings::set(QString("Probe/x%1").arg(i, 5, 10, QChar('0')), i);
    krv::SettingsEditorDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, krv::test::patienceMs));
    QTest::qWait(300);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString name = QString("settings-editor-omission-note-%1x%2.png").arg(screen.width()).arg(screen.height());
    EXPECT_TRUE(krv::test::saveScreenshot(dialog, name)) << name.toStdString();
}

} // namespace
