// The loading widgets of 2D images and surfaces: which URI each gives its
// item, their registration, and the thumbnails under "Preview".

#include "DataLoadingWidgets/QtImage2DDataLoadingWidget.h"
#include "DataLoadingWidgets/QtImage2DDataLoadingWidgetDataFactoryRegistration.h"
#include "DataLoadingWidgets/QtImage3DDataLoadingWidget.h"
#include "DataLoadingWidgets/QtImage3DDataLoadingWidgetDataFactoryRegistration.h"
#include "DataLoadingWidgets/QtSurfaceDataLoadingWidget.h"
#include "DataLoadingWidgets/QtSurfaceDataLoadingWidgetDataFactoryRegistration.h"

#include "Base/URI.h"
#include "Data/DataPointer.h"
#include "DataItems/Image2DData.h"
#include "DataItems/Image3DData.h"
#include "DataItems/SurfaceData.h"
#include "DataUtils/DataFactory.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "StdoutCapture.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using krv::test::ScriptedDialogs;
using krv::test::stdoutOf;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A widget of the registry's kind for an item, with its list filled by Add.
class PictureLoading : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Writes a real 6 x 4 picture of one colour. The format is named explicitly, so the content is
    // PNG whatever the file name looks like, and an existing file of that name is replaced.
    QString picture(const QString& name, const QColor& colour = Qt::red)
    {
        const QString path = folder.filePath(name);
        QImage image(6, 4, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
        return path;
    }

    // Adds the paths one Add each, as a user of a one-file widget would
    // after removing the earlier one.
    static void list(QtDataLoadingWidget& widget, ScriptedDialogs& dialogs, const QStringList& paths)
    {
        // The assertion leaves only this helper, not the calling test. The answer is queued before
        // the click because Add asks for files at once. The paths are not checked for existence,
        // so tests may list files that were never written.
        auto* add = widget.findChild<QPushButton*>("addButton");
        ASSERT_NE(add, nullptr);
        dialogs.choose(paths);
        add->click();
    }

    // Selects every row of the file list and clicks Remove.
    static void removeAll(QtDataLoadingWidget& widget)
    {
        // Empties the list but leaves the model that the first Add created. A widget in this state
        // differs from one on which Add was never clicked, and ok() gives different messages for
        // the two in the surface widget as well as in the picture widget.
        auto* view = widget.findChild<QListView*>("fileList");
        view->selectAll();
        // What a click on a row tells the widget.
        emit view->clicked(view->model()->index(0, 0));
        widget.findChild<QPushButton*>("removeButton")->click();
        ASSERT_EQ(view->model()->rowCount(), 0);
    }

    QTemporaryDir folder;
    // Shared by all widgets of a test, so requests pile up. Tests that look at the latest one take
    // back() and not a fixed index.
    ScriptedDialogs dialogs;
};

// A file name, the key under which the item should hold its URI, and the codec that URI should
// name. Several extensions share one key, such as "jpg" and "JPEG".
struct PictureCase
{
    const char* name;
    const char* key;
    const char* codec;
};

TEST_F(PictureLoading, ThePictureFormatChoosesTheKeyAndCodecAndThePathStaysAsChosen)
{
    // The extension decides without regard to case; the path itself is
    // kept, with characters that a URI text would take for its own.
    const PictureCase cases[] = {
        {"Fundus.PNG", "PngURI", "png"},    {"Eye Left.jpg", "JpgURI", "jpg"}, {"scan.JPEG", "JpgURI", "jpg"},
        {"a.tif", "TifURI", "tif"},         {"b.Tiff", "TifURI", "tif"},       {"Map.bmp", "BmpURI", "bmp"},
        {"scan #2?v=1%20.png", "PngURI", "png"}, {"dotted.name.png ", "PngURI", "png"},
    };
    // Only the folder is made; the pictures themselves are never written, as this test is about
    // the URI and not about reading it.
    QDir(folder.path()).mkdir("Study A");
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DataPointer<Image2DData> item(new Image2DData);
        QtImage2DDataLoadingWidget widget(item.get(), QString());
        // The hard case is "scan #2?v=1%20.png": read as URI text, "#" would start a fragment, "?"
        // a query, and "%20" would turn into a space. The name "dotted.name.png " ends in a blank,
        // which must not hide its extension and must still be there in the path.
        const QString path = folder.filePath(QStringLiteral("Study A/") + c.name);
        list(widget, dialogs, {path});

        ASSERT_TRUE(widget.ok());
        // The URI is looked up by the key expected for the format, so a URI stored under another
        // key fails the checks that follow.
        const krv::URI uri = item->getUri(c.key);
        EXPECT_EQ(uri.codecScheme(), c.codec);
        EXPECT_EQ(uri.accessScheme(), "file");
        EXPECT_EQ(uri.path(QUrl::FullyDecoded), path);
        EXPECT_EQ(krv::URI(uri.toString()).path(QUrl::FullyDecoded), path) << "the stored text reads back the same";
        // A single key shows that the widget set the URI of the chosen format and left the other
        // formats alone.
        std::vector<QString> keys;
        item->getAvailableUriIds(keys);
        EXPECT_EQ(keys.size(), 1u);
    }
}

TEST_F(PictureLoading, AChosenPictureIsReadThroughItsCodecWhereverItLies)
{
    // Capital letters and URI delimiters in folder and file names.
    QDir(folder.path()).mkpath("Patients/Case #7");
    // Unlike in the test above, the file exists here, and its path holds "#", "%" and "?". A path
    // cut or decoded wrongly on its way to the codec would not lead to the file.
    const QString path = picture("Patients/Case #7/Fundus 100%?.PNG");
    const DataPointer<Image2DData> item(new Image2DData);
    QtImage2DDataLoadingWidget widget(item.get(), QString());
    list(widget, dialogs, {path});
    ASSERT_TRUE(widget.ok());

    krv::Vector3<int> dimensions;
    // Asking for the dimensions makes the item load the picture through its URI. The expected 6 x
    // 4 is the size that picture() writes.
    ASSERT_TRUE(item->getDimensions(dimensions)) << item->getUri("PngURI").toString().toStdString();
    EXPECT_EQ(dimensions.x, 6);
    EXPECT_EQ(dimensions.y, 4);
}

TEST_F(PictureLoading, OkRefusesWhatCannotBecomeAPictureUri)
{
    // One reason for ok() to refuse. The item and the steps that fill the widget are functions, so
    // that each row builds its own item and acts on its own widget when its turn comes.
    struct Refusal
    {
        const char* what;
        std::function<Data*()> item;
        std::function<void(QtDataLoadingWidget&, ScriptedDialogs&)> fill;
        const char* message;
    };
    // Neither file is written to disk. The refusals below come from the path text, the list or the
    // item, not from a failed read.
    const QString gif = folder.filePath("movie.gif");
    const QString png = folder.filePath("fine.png");
    // The first and the fourth row look alike but fail at different points. Before any Add there
    // is no model at all, so the cast of the model fails. After Add and Remove the model exists
    // but lists nothing, so there is no file name to take an extension from.
    const Refusal refusals[] = {
        {"no Add yet", [] { return new Image2DData; }, [](QtDataLoadingWidget&, ScriptedDialogs&) {},
         "Cannot cast model to QtDataPathModel."},
        {"another format", [] { return new Image2DData; },
         [&](QtDataLoadingWidget& w, ScriptedDialogs& d) { list(w, d, {gif}); },
         "Error in file name extension extraction "},
        {"no extension at all", [] { return new Image2DData; },
         [&](QtDataLoadingWidget& w, ScriptedDialogs& d) { list(w, d, {folder.filePath("README")}); },
         "Error in file name extension extraction "},
        {"an empty list", [] { return new Image2DData; },
         [&](QtDataLoadingWidget& w, ScriptedDialogs& d) {
             list(w, d, {png});
             removeAll(w);
         },
         "Error in file name extension extraction "},
        {"an item of another class", [] { return new Image3DData; },
         [&](QtDataLoadingWidget& w, ScriptedDialogs& d) { list(w, d, {png}); },
         "Cannot cast internal data to Image2DData"},
        {"no item", [] { return nullptr; }, [&](QtDataLoadingWidget& w, ScriptedDialogs& d) { list(w, d, {png}); },
         "Cannot cast internal data to Image2DData"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // The DataPointer holds the new item for as long as the widget, declared after it and so
        // destroyed before it, refers to it. In the "no item" row it is null.
        const DataPointer<Data> item(refusal.item());
        QtImage2DDataLoadingWidget widget(item.get(), QString());
        refusal.fill(widget, dialogs);
        // Starts as true, so the check below passes only if ok() really ran and returned false.
        bool accepted = true;
        const std::string output = stdoutOf([&] { accepted = widget.ok(); });
        EXPECT_FALSE(accepted);
        EXPECT_TRUE(contains(output, refusal.message)) << output;
        // A refusal must leave the item as it was, without any URI. The row without an item has
        // nothing to look at.
        if (item) {
            std::vector<QString> keys;
            item->getAvailableUriIds(keys);
            EXPECT_TRUE(keys.empty());
        }
    }
}

TEST_F(PictureLoading, TheSurfaceWidgetGivesItsStlFileAndRefusesNoFileOrAnotherItem)
{
    // The capital extension and the "#" must both survive: the first still counts as STL, the
    // second stays part of the path.
    const QString path = folder.filePath("Skull #1.STL");
    {
        // Each block has its own item and widget, so no model or URI carries over from one case to
        // the next.
        const DataPointer<SurfaceData> item(new SurfaceData);
        QtSurfaceDataLoadingWidget widget(item.get(), QString());
        list(widget, dialogs, {path});
        ASSERT_TRUE(widget.ok());
        const krv::URI uri = item->getUri("StlURI");
        // The scheme joins the access and the codec with "++": the file is read from disk by the
        // codec "stl".
        EXPECT_EQ(uri.scheme(), "file++stl");
        EXPECT_EQ(uri.path(QUrl::FullyDecoded), path);
        EXPECT_EQ(dialogs.fileRequests().back().filter, "Images (*.stl)");
    }
    {
        const DataPointer<SurfaceData> item(new SurfaceData);
        QtSurfaceDataLoadingWidget widget(item.get(), QString());
        // No Add was clicked, so there is no model yet, and the message is the same as that of the
        // picture widget.
        EXPECT_TRUE(contains(stdoutOf([&] { EXPECT_FALSE(widget.ok()); }), "Cannot cast model to QtDataPathModel."));
    }
    {
        // Listed once and removed again: a URI without a file is never set.
        const DataPointer<SurfaceData> item(new SurfaceData);
        QtSurfaceDataLoadingWidget widget(item.get(), QString());
        list(widget, dialogs, {path});
        removeAll(widget);
        // Here the surface widget differs from the picture widget: it reports the empty list
        // itself, where the other one stumbles over the missing extension.
        EXPECT_TRUE(contains(stdoutOf([&] { EXPECT_FALSE(widget.ok()); }), "No surface file is listed."));
        EXPECT_FALSE(item->getUri("StlURI").isValid());
    }
    {
        // An item of the wrong class, with a file properly listed, so that the class of the item
        // is the one thing left to refuse.
        const DataPointer<Image2DData> item(new Image2DData);
        QtSurfaceDataLoadingWidget widget(item.get(), QString());
        list(widget, dialogs, {path});
        EXPECT_TRUE(contains(stdoutOf([&] { EXPECT_FALSE(widget.ok()); }), "Cannot cast internal data to SurfaceData"));
    }
}

TEST_F(PictureLoading, OneFileWidgetsAskForOneFileOfTheirKindAndLogTheirModel)
{
    // A widget that takes a single file, the filter it should ask with, and the text it should
    // print when Add asks it for its model.
    struct OneFile
    {
        std::function<QtDataLoadingWidget*()> make;
        const char* filter;
        const char* modelMessage;
    };
    const OneFile widgets[] = {
        {[] { return new QtImage2DDataLoadingWidget(nullptr, QString()); },
         "Images (*.jpg *.jpeg *.png *.tif *.tiff *.bmp)", "Create Image2DData Model"},
        {[] { return new QtSurfaceDataLoadingWidget(nullptr, QString()); }, "Images (*.stl)",
         "Create SurfaceData Model"},
    };
    for (const OneFile& kind : widgets) {
        SCOPED_TRACE(kind.filter);
        // The widgets are made without a parent, so the unique_ptr is their owner and deletes each
        // at the end of its round.
        std::unique_ptr<QtDataLoadingWidget> widget(kind.make());
        EXPECT_EQ(widget->getSelectionMode(), QtDataLoadingWidget::SingleFile);
        auto* add = widget->findChild<QPushButton*>("addButton");
        // Two answers for the two Add clicks below. The scripted choice is not held against the
        // filter, so the same PNG files serve the surface widget too.
        dialogs.choose({picture("one.png")}).choose({picture("two.png")});
        std::string output = stdoutOf([&] { add->click(); });
        EXPECT_TRUE(contains(output, kind.modelMessage)) << output;
        // A full one-file list switches Add off. The test has to enable the button by hand for the
        // second click, as a disabled button ignores click().
        EXPECT_FALSE(add->isEnabled()) << "one file only";
        EXPECT_EQ(dialogs.fileRequests().back().kind, krv::UserDialogs::FileRequestKind::OpenFile);
        EXPECT_EQ(dialogs.fileRequests().back().filter, kind.filter);
        // Asked again on every Add, also when the model exists.
        add->setEnabled(true);
        output = stdoutOf([&] { add->click(); });
        EXPECT_TRUE(contains(output, kind.modelMessage)) << output;
    }
}

TEST_F(PictureLoading, TheThreeWidgetsAreRegisteredUnderTheirClassNamesWhenTheLibraryLoads)
{
    // An item class, the widget registered for it, and what proves that the right widget was
    // built: its class and its number of tabs. The volume widget has one tab, the other two have
    // two.
    struct Registered
    {
        const char* classId;
        const char* widgetName;
        std::function<bool(QtDataConfigurationWidget*)> isOfClass;
        int tabs;
        // The function that registers the widget's factory. It is expected to return 1 also when
        // the widget is already registered.
        int (*create)();
    };
    const Registered registered[] = {
        {"Image2DData", "QtImage2DDataLoadingWidget",
         [](QtDataConfigurationWidget* w) { return qobject_cast<QtImage2DDataLoadingWidget*>(w) != nullptr; }, 2,
         &createQtImage2DDataLoadingWidgetFactory},
        {"Image3DData", "QtImage3DDataLoadingWidget",
         [](QtDataConfigurationWidget* w) { return qobject_cast<QtImage3DDataLoadingWidget*>(w) != nullptr; }, 1,
         &createQtImage3DDataLoadingWidgetFactory},
        {"SurfaceData", "QtSurfaceDataLoadingWidget",
         [](QtDataConfigurationWidget* w) { return qobject_cast<QtSurfaceDataLoadingWidget*>(w) != nullptr; }, 2,
         &createQtSurfaceDataLoadingWidgetFactory},
    };
    for (const Registered& entry : registered) {
        SCOPED_TRACE(entry.widgetName);
        // Ties the item class to the widget name, so that configurationWidget below can find the
        // widget for an item of this class.
        linkDataToWidget(entry.classId, entry.widgetName, "", 2);
        const DataPointer<Data> item(DataFactory::dataInstance(entry.classId));
        ASSERT_TRUE(item);
        // The first round uses the registration made when the library was loaded and ends by
        // registering again. The second round shows that widgets can still be made after that.
        for (int round = 0; round < 2; ++round) {
            // Without a parent widget the caller owns the result, hence the unique_ptr.
            std::unique_ptr<QtDataConfigurationWidget> widget(DataFactory::configurationWidget(item.get(), nullptr));
            ASSERT_TRUE(widget && entry.isOfClass(widget.get())) << "round " << round;
            const auto* tabs = widget->findChild<QTabWidget*>("tabs");
            ASSERT_NE(tabs, nullptr);
            EXPECT_EQ(tabs->count(), entry.tabs);
            // The create function registers once more and keeps it working.
            EXPECT_EQ(entry.create(), 1);
        }
    }
}

// Thumbnails are made when "Preview" is shown, once per path.
TEST_F(PictureLoading, ThumbnailsAreMadeOnceWhenThePreviewIsShown)
{
    const QString red = picture("red.png", Qt::red);
    const QString broken = folder.filePath("broken.png");
    // Creates an empty file: it exists and can be listed, but no picture can be read from it.
    QFile(broken).open(QIODevice::WriteOnly);
    QtImage2DDataLoadingWidget widget(nullptr, QString());
    // The picture widget takes one file by default; two rows are needed here to see a good and a
    // broken picture side by side.
    widget.setSelectionMode(QtDataLoadingWidget::MultipleFiles);
    list(widget, dialogs, {red, broken});
    auto* tabs = widget.findChild<QTabWidget*>("tabs");
    auto* previews = widget.findChild<QListView*>("previewList");
    QAbstractItemModel* model = previews->model();
    // The model already has the row, but no icon for it.
    EXPECT_FALSE(model->index(0, 0).data(Qt::DecorationRole).isValid()) << "nothing made before the tab is shown";

    std::string output = stdoutOf([&] { tabs->setCurrentIndex(1); });
    EXPECT_TRUE(contains(output, "Cannot open/read " + broken.toStdString())) << output;
    const QIcon icon = model->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull());
    // The picture is filled with one colour, so any pixel inside its 6 x 4 area would do.
    EXPECT_EQ(icon.pixmap(6, 4).toImage().pixelColor(2, 2), QColor(Qt::red));
    // The unreadable picture keeps its row with an empty icon, so the rows of the preview still
    // match those of the file list.
    EXPECT_TRUE(model->index(1, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(model->index(0, 0).data(Qt::DisplayRole).toString(), red);
    // Only rows 0 and 1 exist, so an index for row 2 is invalid and yields no data.
    EXPECT_FALSE(model->index(2, 0).data(Qt::DisplayRole).isValid());
    EXPECT_FALSE(model->index(0, 0).data(Qt::ToolTipRole).isValid());

    // Neither picture is read again, whatever became of the files.
    QFile::remove(red);
    // The two files now say the opposite of the thumbnails: red.png is gone and broken.png is a
    // good blue picture. Reading again would report red.png as unreadable or give the second row
    // an icon.
    picture("broken.png", Qt::blue);
    // Goes back to the first tab, because setting the index that is already current would not
    // count as showing the preview again.
    tabs->setCurrentIndex(0);
    output = stdoutOf([&] { tabs->setCurrentIndex(1); });
    EXPECT_FALSE(contains(output, "Cannot open/read")) << output;
    // The first row keeps its icon without its file, and the second stays empty although its file
    // could now be read: a failed attempt is remembered like a successful one.
    EXPECT_FALSE(model->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(model->index(1, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
}

} // namespace
