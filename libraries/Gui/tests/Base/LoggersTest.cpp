// The streams that show flushed text in message boxes or a text edit.

#include "Base/QtMessageBoxLogger.h"

#include "Base/Log.h"
#include "Base/LogLine.h"
#include "Base/QtTextEditLogger.h"
#include "GuiTestSession.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QTextBlock>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using krv::test::ModalDriver;

namespace {

// The tests write text into logger streams and check what appears when the stream is flushed. A
// message box holds up the code that opens it, so a test that expects one first queues an action
// on a ModalDriver and then flushes. The action copies the open box into variables of the test and
// clicks OK, which lets the flush return, and the checks afterwards read those copies. The text
// edit logger opens no box, so its test reads the document directly.
struct Box
{
    QString title;
    QString text;
    QMessageBox::Icon icon;
};

// Writes down the next message box and closes it with OK.
ModalDriver::Action recordInto(std::vector<Box>& boxes)
{
    // The action keeps a reference to the vector, so the vector has to outlive the driver. The
    // tests declare it before the driver for that reason.
    return [&boxes](QWidget* modal) {
        const auto* box = qobject_cast<QMessageBox*>(modal);
        // A failed assertion leaves only this lambda. Nothing is then recorded, so the size check
        // in the calling test fails as well.
        ASSERT_NE(box, nullptr) << krv::test::describeModal(modal);
        boxes.push_back({box->windowTitle(), box->text(), box->icon()});
        ModalDriver::click(modal, QMessageBox::Ok);
    };
}

// A user channel routed to a box logger for the life of the object.
class RoutedChannel
{
public:
    // Members are built in the order of their declaration, so m_logger exists before its address
    // goes to setOStream. Keep m_logger declared before m_previous.
    RoutedChannel(const char* channel, int type)
        : m_log(krv::Log::getInstance(channel, __FILE__, __LINE__)), m_logger(type, nullptr),
          m_previous(m_log.setOStream(&m_logger))
    {
    }
    // The body runs before the members are destroyed, so the channel has its former stream back
    // while m_logger is still alive.
    ~RoutedChannel() { m_log.setOStream(m_previous); }

private:
    krv::Log& m_log;
    QtMessageBoxLogger m_logger;
    std::ostream* m_previous;
};

TEST(MessageBoxLogger, AnErrorLineShowsOneCriticalBoxWithExactlyThatText)
{
    const RoutedChannel routed("UERROR", 2);
    std::vector<Box> boxes;
    ModalDriver driver;
    driver.then(recordInto(boxes));

    // The statement has no std::endl, yet the box must have been shown and closed when it ends,
    // since the next check counts the boxes at once.
    KRV_UERROR << "Cannot read /data/scan.xml: the export is incomplete";

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot read /data/scan.xml: the export is incomplete");
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(MessageBoxLogger, TheTypeChoosesTheBoxAndTextWaitsForTheFlush)
{
    struct Case
    {
        int type;
        const char* title;
        QMessageBox::Icon icon;
    };
    const std::vector<Case> cases = {
        {0, "Information", QMessageBox::Information},
        {1, "Warning", QMessageBox::Warning},
        {2, "Error", QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        QtMessageBoxLogger logger(c.type, nullptr);
        std::vector<Box> boxes;
        ModalDriver driver;
        // Both pieces stay in the stream until a flush and must come out joined, as "two parts".
        logger << "two " << "parts";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing before the flush";
        // The action is queued only after the check that no box is open, just before the flush
        // that opens one.
        driver.then(recordInto(boxes));
        logger << " and a line\nmore" << std::endl;
        ASSERT_EQ(boxes.size(), 1u) << c.type;
        EXPECT_EQ(boxes[0].title, c.title);
        EXPECT_EQ(boxes[0].icon, c.icon);
        // The newline that std::endl adds is not part of the box's text, while the one inside the
        // message stays.
        EXPECT_EQ(boxes[0].text, "two parts and a line\nmore");
    }
}

TEST(MessageBoxLogger, AnUnknownTypeShowsNothingAndKeepsNothingForTheNextFlush)
{
    // No driver waits for a box in this test, so the time-out for modal widgets is set before the
    // first flush.
    krv::test::GuiTestSession::setModalTimeout(500);
    QtMessageBoxLogger logger(3, nullptr);
    logger << "dropped" << std::endl;
    logger << "also dropped" << std::flush;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(MessageBoxLogger, ALineFlushedInAnotherThreadShowsInTheGuiThread)
{
    QtMessageBoxLogger logger(1, nullptr);
    std::vector<Box> boxes;
    ModalDriver driver;
    // One action answers one box, and they run in the order queued, so boxes[0] belongs to the
    // worker's first flush.
    driver.then(recordInto(boxes)).then(recordInto(boxes));

    std::thread worker([&logger] {
        logger << "first from the worker" << std::endl;
        logger << "second from the worker" << std::endl;
    });
    // The GUI thread handles no events while it waits here. A flush in the worker must therefore
    // return without waiting for its box to be closed, or the two threads would block each other.
    worker.join();
    QElapsedTimer waiting;
    waiting.start();
    // The boxes open from within processEvents, so the vector is filled in this thread and needs
    // no lock. The time limit ends the loop if a box never comes.
    while (boxes.size() < 2 && waiting.elapsed() < krv::test::patienceMs)
        QApplication::processEvents();

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "first from the worker");
    EXPECT_EQ(boxes[1].text, "second from the worker");
}

// A message that lists many files is shown whole, in a box that stays on the
// screen with its OK within reach: the text scrolls. A short one is shown as
// ever, without a scroll area.
TEST(MessageBoxLogger, ALongMessageScrollsInABoxThatStaysOnTheScreen)
{
    QStringList files;
    for (int i = 0; i < 300; ++i)
        files << QString("/lab/exports/Doe/S0_B%1.png").arg(i);
    for (const QString& message : {QString("These files were left as they are:\n") + files.join('\n'),
                                   QString("A short message")}) {
        SCOPED_TRACE(message.size());
        QtMessageBoxLogger logger(1, nullptr);
        QString text;
        QRect box;
        QRect ok;
        QRect screen;
        bool scrolls = false;
        ModalDriver driver;
        driver.then([&](QWidget* modal) {
            const auto* shown = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(shown, nullptr) << krv::test::describeModal(modal);
            text = shown->text();
            // The geometry is copied while the box is open, as the box is gone when the flush
            // returns. The frame is included, so the title bar has to fit on the screen too.
            box = modal->frameGeometry();
            const QAbstractButton* button = shown->button(QMessageBox::Ok);
            ASSERT_NE(button, nullptr);
            // A button's position is relative to its parent, so it is mapped to global coordinates
            // to be comparable with the screen's rectangle.
            ok = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
            screen = modal->screen()->availableGeometry();
            scrolls = modal->findChild<QScrollArea*>() != nullptr;
            ModalDriver::click(modal, QMessageBox::Ok);
        });

        logger << message.toStdString() << std::endl;

        EXPECT_EQ(driver.pending(), 0);
        EXPECT_EQ(text, message) << "shown whole";
        EXPECT_TRUE(screen.contains(box)) << box.height() << " high on " << screen.height();
        EXPECT_TRUE(screen.contains(ok));
        // The limit of 100 only tells the two messages apart: the short one has 15 characters, the
        // long one several thousand.
        EXPECT_EQ(scrolls, message.size() > 100);
    }
}

// The box of a long message (many patient files that could not be read),
// for eyes, with the whole screen: written only when KRV_SCREENSHOT_DIR names
// a folder; run under a real X server (xvfb-run) with QT_QPA_PLATFORM=xcb, at
// each screen size.
TEST(MessageBoxLoggerScreenshot, ALongMessageScrollsWithinTheScreen)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    QStringList unread;
    for (int i = 1; i <= 120; ++i)
        unread << QString("/lab/Patients/Patient_%1.xml: Premature end of document.").arg(i);
    const QString message = "The patient \"Doe^Jane\" was removed, but its binary data were kept: other patients may "
                            "name them, and these could not be read to see which:\n"
                            + unread.join('\n');
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString name = QString("message-box-long-text-%1x%2.png").arg(screen.width()).arg(screen.height());
    ModalDriver driver;
    driver.then([&name](QWidget* box) {
        // Once the window is exposed, a further 300 ms leave time for its contents to be painted
        // before the whole screen is saved.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box, krv::test::patienceMs));
        QTest::qWait(300);
        EXPECT_TRUE(krv::test::saveScreenScreenshot(name)) << name.toStdString();
        ModalDriver::click(box, QMessageBox::Ok);
    });
    QtMessageBoxLogger warnings(1, nullptr);
    warnings << message.toStdString() << std::flush;
    EXPECT_EQ(driver.pending(), 0);
}

TEST(TextEditLogger, EveryFlushAppendsOneParagraph)
{
    QtTextEditLogger edit;
    edit << "collected ";
    EXPECT_TRUE(edit.toPlainText().isEmpty());
    edit << "text" << std::endl;
    edit << "second" << std::flush;
    // Nothing was collected since the last flush, so this one must not add an empty paragraph.
    edit << std::flush;

    const QTextDocument* document = edit.document();
    // An empty QTextDocument already has one block. The first text has to fill it, so two texts
    // make two blocks and not three.
    ASSERT_EQ(document->blockCount(), 2);
    EXPECT_EQ(document->firstBlock().text(), "collected text");
    EXPECT_EQ(document->lastBlock().text(), "second");
}

} // namespace
