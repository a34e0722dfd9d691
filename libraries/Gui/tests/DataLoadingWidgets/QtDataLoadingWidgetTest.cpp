// The loading widget: adding files or a folder to its list and removing
// them, and the path model behind it.

#include "DataLoadingWidgets/QtDataLoadingWidget.h"

#include "Base/Settings.h"
#include "DataLoadingWidgets/QtDataPathModel.h"
#include "ScriptedDialogs.h"
#include "StdoutCapture.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using krv::UserDialogs;
using krv::test::ScriptedDialogs;
using krv::test::stdoutOf;

namespace {

// Settings entry the tests read back after an Add, to see that the folder of the chosen files was
// stored.
const char* const historyKey = "/Korvel/Gui/QtDataLoadingWidget/FileHistory";

// A model that counts its updates, made by the widget's createModel().
class CountingModel : public QtDataPathModel
{
public:
    explicit CountingModel(QObject* parent)
        : QtDataPathModel(parent)
    {
    }
    bool updateModel() override
    {
        // Replaces the base update altogether, so the count rises by one per call and nothing else
        // happens.
        ++updates;
        return true;
    }
    int updates = 0;
};

// Overrides createModel(), so the model that the first Add brings in is a CountingModel and the
// test can read how often it was updated.
class CountingLoadingWidget : public QtDataLoadingWidget
{
public:
    // The last argument asks for the preview list. Without it there is one tab, and the test could
    // not switch to index 1.
    CountingLoadingWidget()
        : QtDataLoadingWidget(nullptr, QString(), nullptr, Qt::WindowFlags(), true)
    {
    }
    // The cast is unchecked and holds because createModel() below installs a CountingModel. Before
    // the first Add model() is null, and so is the result.
    CountingModel* counting() const { return static_cast<CountingModel*>(model()); }

protected:
    void createModel() override
    {
        // A repeated call keeps the present model, and with it the listed paths and the count.
        if (!model())
            setModel(new CountingModel(this));
    }
};

// The pointers to child widgets belong to the widget bound last and are valid only while it lives.
// A test that makes another widget must call bind() again before it uses them.
class LoadingWidget : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Default-constructs the widget, so it also serves subclasses that fix their own constructor
    // arguments, such as CountingLoadingWidget.
    template <class Widget = QtDataLoadingWidget>
    std::unique_ptr<Widget> makeWidget()
    {
        auto widget = std::make_unique<Widget>();
        bind(*widget);
        return widget;
    }

    // Finds the children by object name. ASSERT_TRUE compiles only in a function returning void,
    // so the check can stand here but not in makeWidget().
    void bind(QtDataLoadingWidget& widget)
    {
        add = widget.findChild<QPushButton*>("addButton");
        remove = widget.findChild<QPushButton*>("removeButton");
        files = widget.findChild<QListView*>("fileList");
        previews = widget.findChild<QListView*>("previewList");
        tabs = widget.findChild<QTabWidget*>("tabs");
        // The preview list is left out of this check, so a widget made without preview can still
        // be bound.
        ASSERT_TRUE(add && remove && files && tabs);
    }

    // Creates an empty file. The temporary QFile closes it at the end of the statement, so it
    // exists on disk before a dialog answer names it.
    QString file(const QString& name)
    {
        const QString path = folder.filePath(name);
        QFile(path).open(QIODevice::WriteOnly);
        return path;
    }

    // Reads the texts through the view's model, so it gives what the user sees, in the order
    // shown.
    QStringList rows() const
    {
        QStringList listed;
        // The view has no model until the first Add, which counts as an empty list here.
        if (!files->model())
            return listed;
        for (int row = 0; row < files->model()->rowCount(); ++row)
            listed << files->model()->index(row, 0).data().toString();
        return listed;
    }

    // Clicks the rows as a user does, with Ctrl held after the first.
    void clickRows(QListView* view, const QList<int>& clickedRows)
    {
        view->window()->show();
        // Item views lay out their rows lazily. Without a shown window and a finished layout,
        // visualRect() could be empty and the click would miss.
        view->doItemsLayout();
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        for (int row : clickedRows) {
            const QRect item = view->visualRect(view->model()->index(row, 0));
            ASSERT_TRUE(item.isValid()) << "row " << row;
            QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, item.center());
            // For {3, 0, 2} the plain click on 3 replaces any earlier selection, and the Ctrl
            // clicks then add 0 and 2.
            modifiers = Qt::ControlModifier;
        }
    }

    QTemporaryDir folder;
    // Each choose() queues the answer to one file dialog, and the dialogs take the answers in
    // order. An empty list is a dialog that was cancelled.
    ScriptedDialogs dialogs;
    QPushButton* add = nullptr;
    QPushButton* remove = nullptr;
    QListView* files = nullptr;
    QListView* previews = nullptr;
    QTabWidget* tabs = nullptr;
};

// Makes the base widget with or without the preview tab. It does not bind, so the caller has to.
std::unique_ptr<QtDataLoadingWidget> plainWidget(bool preview)
{
    return std::make_unique<QtDataLoadingWidget>(nullptr, QString(), nullptr, Qt::WindowFlags(), preview);
}

TEST_F(LoadingWidget, StartsWithAnEmptyListAddEnabledAndRemoveDisabled)
{
    for (bool preview : {false, true}) {
        const auto widget = plainWidget(preview);
        bind(*widget);
        EXPECT_TRUE(add->isEnabled());
        EXPECT_FALSE(remove->isEnabled());
        EXPECT_EQ(tabs->count(), preview ? 2 : 1);
        EXPECT_EQ(tabs->tabText(0), "File List");
        EXPECT_EQ(widget->getSelectionMode(), QtDataLoadingWidget::MultipleFiles);
        // The base widget accepts an empty list, unlike QtImage3DDataLoadingWidget, whose ok() is
        // false before the first Add.
        EXPECT_TRUE(widget->ok());
        EXPECT_TRUE(rows().isEmpty());
    }
}

TEST_F(LoadingWidget, SeveralFilesAreListedOnceEachAndTheirFolderIsRemembered)
{
    const auto widget = plainWidget(false);
    bind(*widget);
    const QString a = file("a.png");
    const QString b = file("b.png");
    // The first answer repeats a within one choice, the second repeats b from an earlier one. Both
    // duplicates must be dropped.
    dialogs.choose({a, b, a}).choose({b});

    const std::string firstOutput = stdoutOf([&] { add->click(); });
    EXPECT_EQ(rows(), QStringList({a, b}));
    // The model is made by the first Add rather than by the constructor, so its message falls into
    // this output.
    EXPECT_NE(firstOutput.find("Create QtDataPathModel"), std::string::npos);
    EXPECT_NE(firstOutput.find("Path was already selected"), std::string::npos);
    EXPECT_NE(firstOutput.find("Cannot add path = " + a.toStdString()), std::string::npos);
    EXPECT_EQ(krv::Settings::get(historyKey, "/"), folder.path());

    add->click();
    EXPECT_EQ(rows(), QStringList({a, b}));
    ASSERT_EQ(dialogs.fileRequests().size(), 2u);
    const UserDialogs::FileRequest& first = dialogs.fileRequests()[0];
    EXPECT_EQ(first.kind, UserDialogs::FileRequestKind::OpenFiles);
    EXPECT_EQ(first.caption, "Select files");
    EXPECT_EQ(first.filter, "") << "the list of files asks without filter";
    EXPECT_EQ(dialogs.fileRequests()[1].directory, folder.path()) << "the next dialog opens where the last ended";
}

TEST_F(LoadingWidget, ASingleFileDisablesAddUntilTheListIsEmptyAgain)
{
    const auto widget = plainWidget(false);
    bind(*widget);
    widget->setSelectionMode(QtDataLoadingWidget::SingleFile);
    const QString scan = file("scan.xml");
    // The third answer is used only after the list was emptied, by the Add in MultipleFiles mode.
    // The one queued further down then serves the last Add.
    dialogs.choose({}).choose({scan}).choose({scan});

    EXPECT_NE(stdoutOf([&] { add->click(); }).find("Nothing is selected."), std::string::npos);
    EXPECT_TRUE(add->isEnabled()) << "nothing was chosen";

    add->click();
    EXPECT_EQ(rows(), QStringList({scan}));
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(dialogs.fileRequests()[1].caption, "Select file");
    EXPECT_EQ(dialogs.fileRequests()[1].filter, "Any files (*)");

    clickRows(files, {0});
    remove->click();
    EXPECT_TRUE(rows().isEmpty());
    // Taking out the only row lifts the limit of SingleFile mode, so Add comes back while Remove
    // goes off.
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(remove->isEnabled());

    // A file that cannot be added disables Add all the same.
    widget->setSelectionMode(QtDataLoadingWidget::MultipleFiles);
    dialogs.choose({scan});
    add->click();
    // Add must still be enabled after this switch, since click() does nothing on a disabled
    // button.
    widget->setSelectionMode(QtDataLoadingWidget::SingleFile);
    EXPECT_NE(stdoutOf([&] { add->click(); }).find("Cannot add path " + scan.toStdString()), std::string::npos);
    EXPECT_FALSE(add->isEnabled());
}

TEST_F(LoadingWidget, AFolderAddsEveryEntryAndWarnsAboutTheDotEntries)
{
    const auto widget = plainWidget(false);
    bind(*widget);
    widget->setSelectionMode(QtDataLoadingWidget::Directory);
    file("1.tif");
    file("2.tif");
    QDir(folder.path()).mkdir("series");
    dialogs.choose({folder.path()});

    const std::string output = stdoutOf([&] { add->click(); });
    QStringList listed = rows();
    // Sorted first, so the test does not depend on the order in which the folder gives its
    // entries.
    listed.sort();
    EXPECT_EQ(listed, QStringList({folder.filePath("1.tif"), folder.filePath("2.tif"), folder.filePath("series")}));
    // The dot entries are met while the folder is read, but they end in a warning and not in the
    // list.
    EXPECT_NE(output.find("file . does not exist."), std::string::npos) << output;
    EXPECT_NE(output.find("file .. does not exist."), std::string::npos) << output;
    const UserDialogs::FileRequest& request = dialogs.fileRequests().at(0);
    EXPECT_EQ(request.kind, UserDialogs::FileRequestKind::ExistingDirectory);
    EXPECT_EQ(request.caption, "Select directory");
    EXPECT_EQ(request.directory, "/");
}

TEST_F(LoadingWidget, RemoveTakesEverySelectedRowOfTheShownListAndClearsTheSelection)
{
    const auto widget = plainWidget(true);
    bind(*widget);
    const QStringList paths = {file("a"), file("b"), file("c"), file("d")};
    dialogs.choose(paths);
    add->click();
    ASSERT_EQ(previews->model(), files->model()) << "both views show the one model";

    clickRows(files, {1});
    EXPECT_TRUE(remove->isEnabled());
    // An invalid index stands for no row. The view emits clicked() for valid indexes only, so the
    // test emits it by hand.
    emit files->clicked(QModelIndex());
    EXPECT_FALSE(remove->isEnabled());

    // Out of order on purpose: taking row 0 out first would move old row 2 to 1 and old row 3 to
    // 2. Only "b", the old row 1, may remain.
    clickRows(files, {3, 0, 2});
    remove->click();
    EXPECT_EQ(rows(), QStringList({paths[1]}));
    EXPECT_TRUE(remove->isEnabled()) << "rows are left";
    EXPECT_FALSE(files->selectionModel()->hasSelection());

    // Remove works on the list of the current tab. The path left over is row 0 there too, as both
    // views share the model.
    tabs->setCurrentIndex(1);
    clickRows(previews, {0});
    remove->click();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(remove->isEnabled());
}

TEST_F(LoadingWidget, ShowingThePreviewUpdatesTheModelOfTheSubclass)
{
    const auto widget = makeWidget<CountingLoadingWidget>();
    // Showing the preview before there is a model must neither create one nor fail.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(widget->counting(), nullptr) << "no model before the first Add";
    dialogs.choose({file("x.png")});
    add->click();
    ASSERT_NE(widget->counting(), nullptr);
    // The preview is already the current tab, and selecting it again would signal no change.
    // Leaving and returning gives one update; a count of 2 would mean that Add or the file list
    // updates as well.
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(widget->counting()->updates, 1);
}

TEST(PathModel, KeepsConsistentRowsWhileAddingAndRemoving)
{
    QtDataPathModel model;
    // Watches the model's signals during each change and aborts the test run when rows and signals
    // disagree.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(model.addPath("/a"));
    EXPECT_TRUE(model.addPath("/b"));
    EXPECT_TRUE(model.addPath("/c"));
    EXPECT_FALSE(model.addPath("/b"));
    EXPECT_TRUE(model.removePath("/b"));
    std::string output;
    output = stdoutOf([&] { EXPECT_FALSE(model.removePath("/b")); });
    EXPECT_NE(output.find("Cannot find /b in internal list"), std::string::npos) << output;

    EXPECT_EQ(model.rowCount(), 2);
    // With "/b" gone, "/c" has moved up from row 2 to row 1.
    EXPECT_EQ(model.data(model.index(1, 0)), QVariant("/c"));
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::EditRole).isValid());
    EXPECT_FALSE(model.data(model.index(2, 0)).isValid()) << "a row equal to the row count";
    EXPECT_TRUE(model.updateModel());
}

} // namespace
