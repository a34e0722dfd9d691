// The image widget: where each scaling mode paints the picture, how mouse
// positions map to image pixels, the minimum size, overlays, drags, the
// context menu and saving the picture.

#include "Widgets/ImageWidget.h"

#include "Base/Settings.h"
#include "GuiTestSession.h"
#include "ImageLib/Image.h"
#include "Patience.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "StdoutCapture.h"
#include "Widgets/PaintingOverlay.h"
#include "Widgets/krvImageDragDrop.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using krv::ImageWidget;
using krv::test::GuiTestSession;
using krv::test::ScriptedDialogs;

namespace {

// qRgb sets the alpha byte to 0xff, so a sampled pixel has to be OR-ed with 0xff000000 before it
// is compared with one of these constants.
const QRgb red = qRgb(255, 0, 0);
const QRgb green = qRgb(0, 255, 0);
const QRgb blue = qRgb(0, 0, 255);
const QRgb white = qRgb(255, 255, 255);
const QRgb magenta = qRgb(255, 0, 255);

// 40 x 20 pixels in four quadrants: red, green over blue, white.
krv::ImagePtr quadrants()
{
    krv::ImagePtr image = krv::Image::create(krv::ImageBase::RGB24, {40, 20, 1});
    auto* pixels = static_cast<unsigned char*>(image->getData());
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            const QRgb colour = y < 10 ? (x < 20 ? red : green) : (x < 20 ? blue : white);
            // Three bytes per pixel and rows that follow each other without padding: pixel (35,
            // 15) starts at byte 3 * (15 * 40 + 35) = 1905.
            unsigned char* pixel = pixels + 3 * (y * 40 + x);
            pixel[0] = static_cast<unsigned char>(qRed(colour));
            pixel[1] = static_cast<unsigned char>(qGreen(colour));
            pixel[2] = static_cast<unsigned char>(qBlue(colour));
        }
    }
    return image;
}

// Builds the event by hand and delivers it synchronously, so the widget's handler and directly
// connected slots have run when this returns. The button argument is the one that changed, held is
// the state after the change. The accepted flag, if asked for, tells whether the event was taken
// or ignored.
void sendMouse(QWidget& widget, QEvent::Type type, QPoint position, Qt::MouseButton button,
               Qt::MouseButtons held, bool* accepted = nullptr)
{
    QMouseEvent event(type, position, widget.mapToGlobal(position), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
    if (accepted)
        *accepted = event.isAccepted();
}

// Qt counts the pressed button among the held ones during its own press, hence button is passed
// twice. The release below passes no held button for the same reason.
void press(QWidget& widget, QPoint position, Qt::MouseButton button = Qt::LeftButton, bool* accepted = nullptr)
{
    sendMouse(widget, QEvent::MouseButtonPress, position, button, button, accepted);
}

void release(QWidget& widget, QPoint position, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonRelease, position, button, Qt::NoButton);
}

// A move changes no button, so the event names none. A drag is simulated through the held buttons
// alone.
void moveTo(QWidget& widget, QPoint position, Qt::MouseButtons held)
{
    sendMouse(widget, QEvent::MouseMove, position, Qt::NoButton, held);
}

// Paints the overlay's rectangle of image pixels in magenta and notes the
// painter's window.
class RectangleOverlay : public krv::PaintingOverlay
{
public:
    explicit RectangleOverlay(QRect pixels) : m_pixels(pixels) {}
    // Draws in whatever coordinates the painter has on arrival. The rectangle lands on the right
    // image pixels only if the widget has set up the painter's window beforehand.
    void paint(QPainter& painter) override
    {
        windows.append(painter.window());
        painter.fillRect(m_pixels, QColor(magenta));
    }
    // Plays the part of an overlay whose content has changed. The widget has to answer the signal
    // with a repaint.
    void changed() { emit overlayChanged(); }

    // One entry per paint call, oldest first. Tests read the last one for the coordinate system
    // and clear the list to detect a new paint.
    QList<QRect> windows;

private:
    QRect m_pixels;
};

// GoogleTest builds a new fixture for each test, so scaling mode, held image and size do not leak
// from one test to the next. The widget has no parent and is a top-level window; grab() renders it
// even while it is hidden.
class ImageWidgetTest : public ::testing::Test
{
protected:
    // The widget painted offscreen at its size.
    QImage painted() { return widget.grab().toImage(); }

    ImageWidget widget;
    krv::ImagePtr image = quadrants();
};

TEST_F(ImageWidgetTest, EachScalingModePaintsThePixelsWhereItPutsThem)
{
    struct Sample
    {
        // Widget coordinates, chosen well inside a quadrant or well outside the picture, so that
        // rounding at the edges cannot decide the result.
        QPoint at;
        QRgb colour; // 0: the background, none of the picture's colours
    };
    struct Case
    {
        ImageWidget::ScalingMode mode;
        QSize size;
        std::vector<Sample> samples;
    };
    const std::vector<Case> cases = {
        {ImageWidget::NoScaling, {100, 100}, {{{5, 5}, red}, {{35, 5}, green}, {{5, 15}, blue}, {{35, 15}, white},
                                              {{45, 5}, 0}, {{5, 25}, 0}}},
        // 40 x 20 fitted into 100 x 100 is 100 x 50.
        {ImageWidget::FitKeepAspect, {100, 100}, {{{10, 10}, red}, {{90, 10}, green}, {{10, 40}, blue},
                                                  {{90, 40}, white}, {{50, 60}, 0}}},
        // ... centred: rows 25 to 74.
        {ImageWidget::FitKeepAspectCentered, {100, 100}, {{{10, 30}, red}, {{90, 30}, green}, {{10, 70}, blue},
                                                          {{90, 70}, white}, {{50, 20}, 0}, {{50, 80}, 0}}},
        // ... centred across: 100 x 50 in 200 x 50 lies in columns 50 to 149.
        {ImageWidget::FitKeepAspectCentered, {200, 50}, {{{55, 5}, red}, {{145, 5}, green}, {{55, 45}, blue},
                                                         {{145, 45}, white}, {{45, 25}, 0}, {{155, 25}, 0}}},
        {ImageWidget::FitIgnoreAspect, {100, 100}, {{{10, 10}, red}, {{90, 10}, green}, {{10, 90}, blue},
                                                    {{90, 90}, white}}},
    };
    // The image is set once and then mode and size change, which shows that painting follows both
    // without a new setImage. All sizes are larger than the 40 x 20 minimum the picture may
    // impose, so no resize is cut short.
    widget.setImage(image);
    for (const Case& c : cases) {
        widget.setScalingMode(c.mode, ImageWidget::FastTransformation);
        widget.resize(c.size);
        const QImage shot = painted();
        // Stops before pixel() can be asked for a point outside the image. It also pins the device
        // pixel ratio to 1: with a ratio of 2 the shot of a 100 x 100 widget would be 200 x 200
        // and the sample points would be off.
        ASSERT_EQ(shot.size(), c.size);
        for (const Sample& s : c.samples) {
            const QRgb seen = shot.pixel(s.at) | 0xff000000u;
            if (s.colour)
                EXPECT_EQ(seen, s.colour) << "mode " << c.mode << " at " << s.at.x() << "," << s.at.y();
            else
                for (QRgb picture : {red, green, blue, white})
                    EXPECT_NE(seen, picture) << "mode " << c.mode << " at " << s.at.x() << "," << s.at.y();
        }
    }
}

TEST_F(ImageWidgetTest, AThirtyTwoBitPictureIsPaintedOpaqueWhateverItsFourthByte)
{
    // BGR32 bytes blue, green, red and a fourth byte that holds no channel.
    const krv::ImagePtr bgr = krv::Image::create(krv::ImageBase::BGR32, {4, 4, 1});
    auto* pixels = static_cast<unsigned char*>(bgr->getData());
    for (int i = 0; i < 16; ++i) {
        // The fourth byte differs from pixel to pixel and wraps at 256: 0 for the first, 37 for
        // the second, 259 - 256 = 3 for the eighth. Taken as alpha, it would make the first pixel
        // fully transparent.
        const unsigned char bytes[4] = {200, 100, 50, static_cast<unsigned char>(37 * i)};
        std::copy(bytes, bytes + 4, pixels + 4 * i);
    }
    // Inside a window, as the picture is shown and screenshots take it.
    QWidget window;
    auto* inside = new ImageWidget(&window);
    inside->setImage(bgr);
    inside->setGeometry(0, 0, 30, 30);
    // All pixels have the same colour, so smoothing has nothing to blend and both transformations
    // must give the same result.
    for (ImageWidget::TransformationMode smooth : {ImageWidget::FastTransformation, ImageWidget::SmoothTransformation}) {
        inside->setScalingMode(ImageWidget::FitIgnoreAspect, smooth);
        const QImage shot = inside->grab().toImage();
        // At 7.5 screen pixels per image pixel these points fall in pixels (0, 0), (2, 2) and (3,
        // 3), whose fourth bytes are 0, 114 and 43.
        for (const QPoint at : {QPoint(1, 1), QPoint(15, 15), QPoint(28, 28)})
            EXPECT_EQ(QColor::fromRgba(shot.pixel(at)), QColor(50, 100, 200)) << "mode " << smooth;
    }
}

TEST_F(ImageWidgetTest, ClicksMapToImagePixelsOfThePictureFittedAtTheTopLeftInEveryMode)
{
    struct Case
    {
        ImageWidget::ScalingMode mode;
        QSize size;
        QPoint click;
        QPoint pixel;
    };
    // In all modes the expected factor is the larger of 40 / width and 20 / height. For 200 x 50
    // that is max(0.2, 0.4) = 0.4, so (99, 24) gives (39.6, 9.6) and is cut to (39, 9). The result
    // is not limited to the picture: y = 90 gives row 36 of an image with 20 rows.
    const std::vector<Case> cases = {
        // 100 x 50 on screen for 40 x 20 pixels: 0.4 pixels per screen pixel, truncated.
        {ImageWidget::FitKeepAspect, {100, 100}, {50, 30}, {20, 12}},
        {ImageWidget::FitKeepAspect, {100, 100}, {99, 49}, {39, 19}},
        {ImageWidget::NoScaling, {100, 100}, {50, 30}, {20, 12}},
        {ImageWidget::FitIgnoreAspect, {100, 100}, {50, 90}, {20, 36}},
        // The centre of a centred picture is not taken for the image's centre.
        {ImageWidget::FitKeepAspectCentered, {200, 50}, {99, 24}, {39, 9}},
        // A small widget: 2 pixels per screen pixel.
        {ImageWidget::FitKeepAspect, {20, 10}, {5, 5}, {10, 10}},
    };
    for (const Case& c : cases) {
        // A new widget per case, because the scale comes from painting and a reused widget would
        // still carry the one of the case before.
        ImageWidget fresh;
        // The mode has to be set before the image. In mode zero setImage raises the minimum size
        // to 40 x 20, and the later resize to 20 x 10 would not take effect.
        fresh.setScalingMode(c.mode, ImageWidget::FastTransformation);
        fresh.setImage(image);
        fresh.resize(c.size);
        // Painting is what establishes the scale. Without this grab the click position would be
        // reported unscaled.
        fresh.grab();
        std::vector<QPoint> clicked;
        QObject::connect(&fresh, &ImageWidget::scaledMouseClicked,
                         [&clicked](QPoint pixel, QMouseEvent*) { clicked.push_back(pixel); });
        bool accepted = false;
        press(fresh, c.click, Qt::LeftButton, &accepted);
        // The signal comes with the press; no release is sent in this test.
        ASSERT_EQ(clicked.size(), 1u);
        EXPECT_EQ(clicked[0], c.pixel) << "mode " << c.mode << " size " << c.size.width() << "x" << c.size.height();
        EXPECT_TRUE(accepted);
    }
}

TEST_F(ImageWidgetTest, MovesReportScaledPositionsAndBeforeTheFirstPaintPositionsPassUnscaled)
{
    // Every move the widget receives: with tracking on, also those without
    // button.
    widget.setMouseTracking(true);
    std::vector<QPoint> moved;
    QObject::connect(&widget, &ImageWidget::scaledMouseMotion,
                     [&moved](QPoint pixel, QMouseEvent*) { moved.push_back(pixel); });
    widget.setScalingMode(ImageWidget::FitKeepAspect, ImageWidget::FastTransformation);
    widget.setImage(image);
    widget.resize(100, 100);

    // The same point is sent before and after the first paint: it arrives as (50, 30) and then, at
    // 0.4 pixels per screen pixel, as (20, 12). The third move turns (10, 10) into (4, 4).
    moveTo(widget, {50, 30}, Qt::NoButton);
    widget.grab();
    moveTo(widget, {50, 30}, Qt::NoButton);
    moveTo(widget, {10, 10}, Qt::LeftButton);
    EXPECT_EQ(moved, std::vector<QPoint>({{50, 30}, {20, 12}, {4, 4}}));
}

TEST_F(ImageWidgetTest, OnlyTheLeftButtonIsHandledAndOnlyAShortClickIsAClick)
{
    // No image is set here: the click signals do not depend on one.
    widget.resize(100, 100);
    int clicks = 0;
    int scaledClicks = 0;
    std::vector<QPoint> positions;
    QObject::connect(&widget, &ImageWidget::clicked, [&clicks] { ++clicks; });
    QObject::connect(&widget, &ImageWidget::scaledMouseClicked, [&scaledClicks](QPoint, QMouseEvent*) { ++scaledClicks; });
    QObject::connect(&widget, &ImageWidget::clickedPos, [&positions](QPoint at) { positions.push_back(at); });

    bool accepted = true;
    press(widget, {10, 10}, Qt::RightButton, &accepted);
    release(widget, {10, 10}, Qt::RightButton);
    EXPECT_FALSE(accepted) << "a right-button press is left to the parent";
    EXPECT_EQ(scaledClicks, 0);
    EXPECT_TRUE(positions.empty());

    // The largest movement that still counts as a click. With a start-drag distance of 10 this is
    // 9, so a release at x = 19 is a click and one at x = 20 is not.
    const int near = QApplication::startDragDistance() - 1;
    press(widget, {10, 10});
    release(widget, {10 + near, 10});
    EXPECT_EQ(clicks, 1);

    press(widget, {10, 10});
    release(widget, {10 + near + 1, 10});
    EXPECT_EQ(clicks, 1) << "a release at the start-drag distance is no click";
    // scaledMouseClicked belongs to the press and clickedPos to the release, whatever the distance
    // between them. Both therefore count two left-button rounds, while clicked counts one.
    EXPECT_EQ(scaledClicks, 2);
    EXPECT_EQ(positions, std::vector<QPoint>({{10 + near, 10}, {11 + near, 10}}));
}

TEST_F(ImageWidgetTest, TheMinimumSizeFollowsThePictureOnlyInModeZero)
{
    // A layout cannot shrink the widget below its picture.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* framed = new ImageWidget(&window);
    layout->addWidget(framed);
    EXPECT_EQ(framed->minimumSize(), QSize(0, 0));
    framed->setImage(image);
    EXPECT_EQ(framed->minimumSize(), QSize(40, 20));
    window.resize(10, 10);
    window.show();
    EXPECT_GE(framed->width(), 40);
    EXPECT_GE(framed->height(), 20);

    // Changing the mode keeps the size the old mode gave.
    framed->setScalingMode(ImageWidget::FitKeepAspect, ImageWidget::SmoothTransformation);
    EXPECT_EQ(framed->minimumSize(), QSize(40, 20));
    // Setting the same image again is what recomputes the minimum size. In a mode other than zero
    // that resets it to nothing.
    framed->setImage(image);
    EXPECT_EQ(framed->minimumSize(), QSize(0, 0));
    // The layout learns of the new minimum through a posted event. It has to be handled before the
    // resize, or the window would still be held at the old minimum.
    QApplication::processEvents();
    window.resize(10, 10);
    QApplication::processEvents();
    EXPECT_LT(framed->width(), 40) << "in the other modes the widget can shrink";

    framed->setScalingMode(ImageWidget::NoScaling, ImageWidget::FastTransformation);
    // The pixels of this image stay uninitialised, which is fine because only its size is looked
    // at.
    framed->setImage(QImage(30, 12, QImage::Format_RGB32));
    EXPECT_EQ(framed->minimumSize(), QSize(30, 12));
    framed->removeImage();
    EXPECT_EQ(framed->minimumSize(), QSize(0, 0));
}

TEST_F(ImageWidgetTest, AToolkitImageOrANullPointerLeavesTheHeldImageAndRemovingDropsIt)
{
    widget.setImage(image);
    EXPECT_EQ(widget.getImage(), image);
    EXPECT_EQ(widget.getQImage().size(), QSize(40, 20));

    QImage toolkit(8, 4, QImage::Format_RGB32);
    toolkit.fill(Qt::yellow);
    // The widget keeps two things: the framework image returned by getImage and the toolkit image
    // that is shown. This overload replaces only the second, so the two can differ afterwards.
    widget.setImage(toolkit);
    EXPECT_EQ(widget.getImage(), image) << "the framework image stays held";
    EXPECT_EQ(widget.getQImage(), toolkit);

    widget.setImage(image);
    // A null pointer clears the shown picture but neither the held image nor the minimum size.
    // Only removeImage, further down, drops both images.
    widget.setImage(krv::ConstImagePtr());
    EXPECT_TRUE(widget.getQImage().isNull());
    EXPECT_EQ(widget.getImage(), image);
    EXPECT_EQ(widget.minimumSize(), QSize(40, 20)) << "a null pointer leaves the minimum size";

    widget.removeImage();
    EXPECT_TRUE(widget.getImage().isNull());
    EXPECT_TRUE(widget.getQImage().isNull());

    // An image without pixels is held and shows nothing; it is no error.
    const krv::ImagePtr empty = krv::Image::create(krv::ImageBase::UInt8, {0, 0, 1});
    widget.setImage(empty);
    EXPECT_EQ(widget.getImage(), empty);
    EXPECT_TRUE(widget.getQImage().isNull());
    widget.resize(50, 50);
    // There is no check after this: the test passes if painting copes with an image that has no
    // pixels.
    widget.grab();
}

TEST_F(ImageWidgetTest, OverlaysDrawInImagePixelsOverThePictureFittedAtTheTopLeft)
{
    auto overlay = QSharedPointer<RectangleOverlay>::create(QRect(10, 5, 10, 5));
    widget.addPaintingOverlay(overlay);
    widget.setImage(image);
    widget.resize(100, 100);

    // Pixels 10 to 19 across and 5 to 9 down: 25 to 49 and 12 to 24 on screen.
    for (ImageWidget::ScalingMode mode : {ImageWidget::FitKeepAspect, ImageWidget::FitKeepAspectCentered}) {
        // The centred mode paints the picture in rows 25 to 74, yet the overlay is expected at the
        // same place as in the uncentred mode. Of the three samples the first lies inside the
        // rectangle, the second left of it and the third below it.
        widget.setScalingMode(mode, ImageWidget::FastTransformation);
        const QImage shot = painted();
        EXPECT_EQ(shot.pixel(37, 18) | 0xff000000u, magenta) << "mode " << mode;
        EXPECT_NE(shot.pixel(20, 18) | 0xff000000u, magenta) << "mode " << mode;
        EXPECT_NE(shot.pixel(37, 30) | 0xff000000u, magenta) << "mode " << mode;
    }
    ASSERT_FALSE(overlay->windows.isEmpty());
    // The painter's window is the image's size and not the widget's, so one unit of the overlay is
    // one image pixel.
    EXPECT_EQ(overlay->windows.last(), QRect(0, 0, 40, 20));

    // A change of the overlay repaints the widget.
    widget.show();
    // Lets the paints caused by show() pass first. Otherwise they could land in the cleared list
    // and be taken for the answer to the change.
    QTest::qWait(20);
    overlay->windows.clear();
    overlay->changed();
    // The repaint arrives through the event loop, so this polls and returns as soon as the overlay
    // has been painted once more.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->windows.isEmpty(); }, krv::test::patienceMs));
}

// The drag the widget started during the last event, before the drag
// manager deletes it.
QDrag* startedDrag(QWidget& widget)
{
    // A QDrag is a child of the widget that started it, so the search finds it without any access
    // to the widget's internals.
    const QList<QDrag*> drags = widget.findChildren<QDrag*>();
    return drags.isEmpty() ? nullptr : drags.last();
}

TEST_F(ImageWidgetTest, ADragCarriesTheHeldFrameworkImageAndStartsOnlyWhenOneIsHeld)
{
    // The cases move along x alone, so the distance travelled is exactly the number in the table:
    // far is enough to start a drag and far - 1 is not.
    const int far = QApplication::startDragDistance();
    struct Case
    {
        const char* what;
        bool enabled;
        bool framework;
        Qt::MouseButtons held;
        int distance;
        bool drags;
    };
    const std::vector<Case> cases = {
        {"framework image, left held, far enough", true, true, Qt::LeftButton, far, true},
        {"drag and drop disabled", false, true, Qt::LeftButton, far, false},
        {"only a toolkit image", true, false, Qt::LeftButton, far, false},
        {"no button held", true, true, Qt::NoButton, far, false},
        {"right button held", true, true, Qt::RightButton, far, false},
        {"not far enough", true, true, Qt::LeftButton, far - 1, false},
    };
    for (const Case& c : cases) {
        // A new widget for each case, so that a drag left over from an earlier case cannot be
        // found as a child here.
        ImageWidget fresh;
        fresh.resize(100, 100);
        fresh.enableDragAndDrop(c.enabled);
        if (c.framework)
            fresh.setImage(image);
        else
            fresh.setImage(QImage(40, 20, QImage::Format_RGB32));
        press(fresh, {20, 20});
        moveTo(fresh, {20 + c.distance, 20}, c.held);
        QDrag* drag = startedDrag(fresh);
        EXPECT_EQ(drag != nullptr, c.drags) << c.what;
        if (!drag)
            continue;
        // The picture travels as an object inside the mime data, which announces no formats. A
        // receiver gets at it by this cast, not by asking for a format.
        const auto* payload = qobject_cast<const dnd::krvImageDragDrop*>(drag->mimeData());
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload->getImage(), image);
        EXPECT_EQ(payload->getGUID(), image->getGUID());
        EXPECT_FALSE(payload->getGUID().isEmpty());
        EXPECT_TRUE(payload->formats().isEmpty());
    }
}

// The texts of the popup menu that the widget opens, closed at once.
QStringList contextMenuOf(ImageWidget& widget)
{
    QStringList texts;
    // Queued before the event is sent, because a menu that runs its own event loop would block
    // sendEvent until someone closes it. The timer fires inside that loop, reads the texts and
    // closes the menu. If no menu opens, it finds no popup and the list stays empty.
    QTimer::singleShot(0, [&texts] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* action : menu->actions())
                texts << action->text() + " / " + action->statusTip();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, {10, 10}, widget.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&widget, &event);
    // Gives the timer its turn when the event opened no blocking menu. The lambda refers to the
    // local list, so it must have run before this function returns.
    QTest::qWait(10);
    return texts;
}

TEST_F(ImageWidgetTest, TheContextMenuOffersSavingOnlyWithAPicture)
{
    widget.resize(100, 100);
    widget.show();
    EXPECT_TRUE(contextMenuOf(widget).isEmpty());
    widget.setImage(image);
    EXPECT_EQ(contextMenuOf(widget), QStringList({"Save Image / Save Image to File"}));
}

class ImageSaving : public ImageWidgetTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The stored path outlives a widget, so it is removed before each test. Reading it then
        // yields the caller's default.
        krv::Settings::remove("/krvImageWidget/path");
        widget.setImage(image);
    }

    // Triggers the context menu's action, as the user would.
    std::string saveThroughTheMenu()
    {
        // Takes the first action among the widget's children. It exists without the menu having
        // been opened; a further action added to the widget could be picked up here instead.
        QAction* save = widget.findChild<QAction*>();
        // The widget prints the chosen path and then the result of the save as 1 or 0 on a line of
        // its own, which is why the output is returned.
        return krv::test::stdoutOf([save] { save->trigger(); });
    }

    // The folder and what was saved in it are deleted with the fixture.
    QTemporaryDir folder;
    ScriptedDialogs dialogs;
};

TEST_F(ImageSaving, TheChosenFileHoldsThePictureAndTheNextDialogStartsThere)
{
    const QString png = folder.filePath("shot.png");
    const QString jpg = folder.filePath("shot.jpg");
    // The answers are used up in order, one for each dialog the widget opens.
    dialogs.choose({png}).choose({jpg});

    const std::string output = saveThroughTheMenu();
    EXPECT_NE(output.find(png.toStdString() + "\n1\n"), std::string::npos) << output;
    const QImage written(png);
    ASSERT_EQ(written.size(), QSize(40, 20));
    // PNG is lossless, so exact colours can be expected. For the JPEG below only the size is
    // compared.
    EXPECT_EQ(written.pixel(5, 5) | 0xff000000u, red);
    EXPECT_EQ(written.pixel(35, 15) | 0xff000000u, white);
    // The whole file path is stored, not its folder, and the second dialog is opened with exactly
    // this value.
    EXPECT_EQ(krv::Settings::get("/krvImageWidget/path", "/"), png);

    saveThroughTheMenu();
    EXPECT_EQ(QImage(jpg).size(), QSize(40, 20));

    ASSERT_EQ(dialogs.fileRequests().size(), 2u);
    const krv::UserDialogs::FileRequest& first = dialogs.fileRequests()[0];
    EXPECT_EQ(first.kind, krv::UserDialogs::FileRequestKind::SaveFile);
    EXPECT_EQ(first.caption, "Save Image");
    EXPECT_EQ(first.directory, "/");
    EXPECT_EQ(first.filter, "Images (*.png *.jpg)");
    EXPECT_EQ(dialogs.fileRequests()[1].directory, png);
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

TEST_F(ImageSaving, AFailedSaveIsToldToTheUserAndACancelledDialogWritesNothing)
{
    struct Case
    {
        const char* what;
        QString chosen;
        bool told;
    };
    // The first path fails because saving does not create folders, the second because the image
    // format is derived from the file suffix.
    const std::vector<Case> cases = {
        {"a folder that does not exist", folder.filePath("missing/shot.png"), true},
        {"a name without image suffix", folder.filePath("shot"), true},
        // The next dialog then starts in the file dialog's default place.
        {"the dialog cancelled", QString(), false},
    };
    for (const Case& c : cases) {
        // Messages of the case before would otherwise still be in the log, and the cancelled case
        // expects it to be empty.
        GuiTestSession::clearUserLogs();
        dialogs.choose(c.chosen.isEmpty() ? QStringList() : QStringList(c.chosen));
        const std::string output = saveThroughTheMenu();
        // A cancelled dialog also ends in a printed 0, after an empty path. Only the message to
        // the user tells it apart from a failed save.
        EXPECT_NE(output.find(c.chosen.toStdString() + "\n0\n"), std::string::npos) << c.what << ": " << output;
        const std::string told = GuiTestSession::userLog("UERROR");
        if (c.told)
            EXPECT_NE(told.find("could not be saved to " + c.chosen.toStdString()), std::string::npos) << c.what;
        else
            EXPECT_EQ(told, "") << c.what;
        // The chosen path is remembered even when the save failed.
        EXPECT_EQ(krv::Settings::get("/krvImageWidget/path", "/"), c.chosen) << c.what;
    }
    // Directories are listed too, so this also shows that the folder "missing" was not created.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ImageSaving, WithoutPictureTheDialogIsAskedButNothingIsWritten)
{
    widget.removeImage();
    const QString png = folder.filePath("shot.png");
    dialogs.choose({png});
    const std::string output = saveThroughTheMenu();
    EXPECT_NE(output.find(png.toStdString() + "\n"), std::string::npos);
    EXPECT_FALSE(QFile::exists(png));
    // Unlike a failed save, a save without a picture does not touch the setting: the default
    // passed here comes back.
    EXPECT_EQ(krv::Settings::get("/krvImageWidget/path", "/"), "/") << "the path is kept";
}

} // namespace
