// The streams that show flushed text in message boxes or a text edit.

#include "Base/QtMessageBoxLogger.h"

#include "Base/Log.h"
#include "Base/LogLine.h"
#include "Base/QtTextEditLogger.h"
#include "GuiTestSession.h"
#include "ModalDriver.h"
#include "Patience.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using krv::test::ModalDriver;

namespace {

struct Box
{
    QString title;
    QString text;
    QMessageBox::Icon icon;
};

// Writes down the next message box and closes it with OK.
ModalDriver::Action recordInto(std::vector<Box>& boxes)
{
    return [&boxes](QWidget* modal) {
        const auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << krv::test::describeModal(modal);
        boxes.push_back({box->windowTitle(), box->text(), box->icon()});
        ModalDriver::click(modal, QMessageBox::Ok);
    };
}

// A user channel routed to a box logger for the life of the object.
class RoutedChannel
{
public:
    RoutedChannel(const char* channel, int type)
        : m_log(krv::Log::getInstance(channel, __FILE__, __LINE__)), m_logger(type, nullptr),
          m_previous(m_log.setOStream(&m_logger))
    {
    }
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
        logger << "two " << "parts";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing before the flush";
        driver.then(recordInto(boxes));
        logger << " and a line\nmore" << std::endl;
        ASSERT_EQ(boxes.size(), 1u) << c.type;
        EXPECT_EQ(boxes[0].title, c.title);
        EXPECT_EQ(boxes[0].icon, c.icon);
        EXPECT_EQ(boxes[0].text, "two parts and a line\nmore");
    }
}

TEST(MessageBoxLogger, AnUnknownTypeShowsNothingAndKeepsNothingForTheNextFlush)
{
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
    driver.then(recordInto(boxes)).then(recordInto(boxes));

    std::thread worker([&logger] {
        logger << "first from the worker" << std::endl;
        logger << "second from the worker" << std::endl;
    });
    worker.join();
    QElapsedTimer waiting;
    waiting.start();
    while (boxes.size() < 2 && waiting.elapsed() < krv::test::patienceMs)
        QApplication::processEvents();

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "first from the worker");
    EXPECT_EQ(boxes[1].text, "second from the worker");
}

TEST(TextEditLogger, EveryFlushAppendsOneParagraph)
{
    QtTextEditLogger edit;
    edit << "collected ";
    EXPECT_TRUE(edit.toPlainText().isEmpty());
    edit << "text" << std::endl;
    edit << "second" << std::flush;
    edit << std::flush;

    const QTextDocument* document = edit.document();
    ASSERT_EQ(document->blockCount(), 2);
    EXPECT_EQ(document->firstBlock().text(), "collected text");
    EXPECT_EQ(document->lastBlock().text(), "second");
}

} // namespace
