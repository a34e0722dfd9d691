// The help tab in the program's window: every page reached through the links
// of the pages, the navigation bar on each page with its own tab marked, a
// click on a navigation tab, the page kept while the tab is left, a build
// without the pages, and the pages of the user guide in docs/ that the help
// sends the reader to.

#include "FovelanStartup.h"
#include "OCTHelpModule.h"

#include "AppBase/AppBase.h"
#include "AppBase/AppBaseImpl.h"
#include "AppBase/QtModuleList.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

// Outside any namespace, where the resources' init functions are declared.
static void removeProgramResources()
{
    // Unregisters the resources compiled in under this name. The help pages at qrc:/help/html/ are
    // then gone for the whole process, not just for one module, until restoreProgramResources()
    // runs.
    Q_CLEANUP_RESOURCE(fovelan);
}

static void restoreProgramResources()
{
    Q_INIT_RESOURCE(fovelan);
}

namespace {

// Qt requires argc and argv to stay valid for as long as the application object that received
// them, so they must not become locals of SetUp().
int programArgc = 1;
char programName[] = "FovelanTests";
char* programArgv[] = {programName, nullptr};

// The form that the browser and the links use. QFile does not read a qrc: URL, so the tests that
// open or look up a page as a file build a path beginning with ":/" instead.
const QString pages = QStringLiteral("qrc:/help/html/");

// The navigation bar of every page: file and tab text, in order.
const std::vector<std::pair<QString, QString>> navigation{
    {"introduction.html", "Introduction"},
    {"export.html", "Data Export"},
    {"pm.html", "Data Handling"},
    {"automatic.html", "Automatic Segmentation"},
    {"manual.html", "Manual Segmentation"},
    {"etdrs.html", "ETDRS Measurements"},
    {"batch.html", "Batch Processing"}};

// A run of linked text, joined from its fragments. The position is that of its first character in
// the whole document, which lets a test place a cursor on it.
struct Anchor
{
    QString text;
    QString href;
    int position;
};

// Covers the blocks from first up to, but not including, end. An invalid end is allowed: the walk
// then stops after the document's last block.
std::vector<Anchor> anchorsIn(const QTextBlock& first, const QTextBlock& end)
{
    std::vector<Anchor> anchors;
    for (QTextBlock block = first; block.isValid() && block != end; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Only the first character of a link in a cell with an id counts
            // as an anchor; the link's target is on all of them.
            if (format.anchorHref().isEmpty())
                continue;
            // Joins a link that the document splits into several fragments. With "D" at position
            // 10 and "ata Export" at 11, 10 + 1 equals 11, so one anchor "Data Export" at 10
            // results. Two links to the same page with other text or a paragraph break between
            // them stay apart, because their positions do not meet.
            if (!anchors.empty() && anchors.back().href == format.anchorHref()
                && anchors.back().position + anchors.back().text.size() == fragment.position())
                anchors.back().text += fragment.text();
            else
                anchors.push_back({fragment.text(), format.anchorHref(), fragment.position()});
        }
    }
    return anchors;
}

std::vector<Anchor> anchorsOf(const QTextDocument* document)
{
    return anchorsIn(document->begin(), document->end());
}

// One cell of the page's first table, the navigation bar.
struct NavigationCell
{
    QString text;
    QString href;
    QColor background;
};

// Takes the first table directly below the root frame as the bar and reads its top row. Without
// such a table the result is empty, which the caller's size check reports.
std::vector<NavigationCell> navigationBarOf(const QTextDocument* document)
{
    std::vector<NavigationCell> cells;
    QTextTable* bar = nullptr;
    for (QTextFrame* frame : document->rootFrame()->childFrames()) {
        // The cast gives null for a frame that is no table, so after the loop bar is null unless a
        // table was found.
        if ((bar = qobject_cast<QTextTable*>(frame)))
            break;
    }
    if (!bar)
        return cells;
    for (int column = 0; column < bar->columns(); ++column) {
        const QTextTableCell cell = bar->cellAt(0, column);
        const QTextBlock first = cell.firstCursorPosition().block();
        // The block after the cell's last one, since anchorsIn() stops before its end.
        const QTextBlock end = cell.lastCursorPosition().block().next();
        const std::vector<Anchor> anchors = anchorsIn(first, end);
        // A cell without a link still adds an entry, with empty text and target, so that index i
        // here keeps matching index i of the expected navigation.
        cells.push_back({anchors.empty() ? QString() : anchors.front().text,
                         anchors.empty() ? QString() : anchors.front().href,
                         cell.format().background().color()});
    }
    return cells;
}

// Starts the whole program anew for each test and opens the help tab. A failed assertion in
// SetUp() keeps the test body from running, so the tests may use browser without checking it.
class HelpTab : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::ostringstream trace;
        application = fovelan::startUp(programArgc, programArgv, trace);
        application->activateModule("OCT Help");
        browser = application->getMainWindow()->findChild<QTextBrowser*>();
        ASSERT_NE(browser, nullptr) << "the help tab shows its browser in the window";
    }

    // Needed before a simulated click: the text must be laid out in a window on screen for a
    // position in it to correspond to a point.
    void showWindow()
    {
        QWidget* window = application->getMainWindow();
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, krv::test::patienceMs));
    }

    std::unique_ptr<AppBase> application;
    // Belongs to the program's window, not to the fixture, and is valid only while application
    // lives.
    QTextBrowser* browser = nullptr;
};

// Walks the guide breadth first from the page the tab opens on. Each page reached must match one
// entry of the expected navigation, so a final count equal to that list's size means that no page
// is unreachable.
TEST_F(HelpTab, EveryLinkLeadsToAPageOfTheGuideAndEveryPageMarksItsOwnNavigationTab)
{
    EXPECT_EQ(browser->source(), QUrl(pages + "introduction.html")) << "the tab opens on the introduction";
    QSet<QString> visited;
    std::deque<QUrl> queue{browser->source()};
    while (!queue.empty()) {
        const QUrl page = queue.front();
        queue.pop_front();
        // A page is queued once for each link to it, and the pages link to one another in circles;
        // without this check the walk would not end.
        if (visited.contains(page.toString()))
            continue;
        visited.insert(page.toString());
        browser->setSource(page);
        const std::string where = page.toString().toStdString();
        ASSERT_EQ(browser->source(), page) << where;
        ASSERT_FALSE(browser->document()->isEmpty()) << where;

        const std::vector<NavigationCell> bar = navigationBarOf(browser->document());
        // Has to end the test on a mismatch, because the loop below indexes the expected
        // navigation by the bar's columns.
        ASSERT_EQ(bar.size(), navigation.size()) << where;
        int selected = -1;
        for (size_t i = 0; i < bar.size(); ++i) {
            EXPECT_EQ(bar[i].text, navigation[i].second) << where;
            EXPECT_EQ(bar[i].href, pages + navigation[i].first) << where;
            // The count includes the cell itself, so 1 means that no other cell shares its colour.
            // With six cells in one colour and one in another, the six count 6 each and the
            // seventh counts 1 and becomes selected. With all seven alike, selected stays -1.
            const auto same = std::count_if(bar.begin(), bar.end(), [&](const NavigationCell& other) {
                return other.background == bar[i].background;
            });
            if (same == 1) {
                EXPECT_EQ(selected, -1) << where << ": one tab stands out";
                selected = int(i);
            }
        }
        // Guards the index in the next check against -1.
        ASSERT_GE(selected, 0) << where << ": the page's own tab stands out from the others";
        EXPECT_EQ(page.toString(), pages + navigation[size_t(selected)].first) << where;

        for (const Anchor& anchor : anchorsOf(browser->document())) {
            // Resolves against the current page, so a bare "pm.html" becomes
            // qrc:/help/html/pm.html and a bare "#part" stays on this page.
            const QUrl target = page.resolved(QUrl(anchor.href));
            EXPECT_EQ(target.scheme(), "qrc") << where << " links outside the guide: " << anchor.href.toStdString();
            // The path of a qrc URL with a colon in front is the resource's file name:
            // /help/html/pm.html becomes :/help/html/pm.html.
            EXPECT_TRUE(QFile::exists(":" + target.path()))
                << where << " links to a missing page: " << anchor.href.toStdString();
            // Dropping the fragment makes "pm.html#part" and "pm.html" the same visited entry.
            // Targets that are no pages, such as images, are checked for existence but not walked.
            if (target.path().endsWith(".html"))
                queue.push_back(target.adjusted(QUrl::RemoveFragment));
        }
    }
    EXPECT_EQ(visited.size(), int(navigation.size()));
}

TEST_F(HelpTab, AClickOnANavigationTabShowsItsPageInsideTheTab)
{
    showWindow();
    for (const auto& [file, text] : navigation) {
        // Starts from a page other than the one the tab leads to; otherwise a click without any
        // effect would pass.
        browser->setSource(QUrl(pages + (file == "batch.html" ? "introduction.html" : "batch.html")));
        std::vector<Anchor> tabs;
        for (const Anchor& anchor : anchorsOf(browser->document())) {
            // Compares the text as well as the target, since the body of a page may link to the
            // same file in other words.
            if (anchor.href == pages + file && anchor.text == text)
                tabs.push_back(anchor);
        }
        ASSERT_FALSE(tabs.empty()) << file.toStdString();
        QTextCursor cursor(browser->document());
        // One past the start puts the cursor between the first and second character, so the point
        // clicked lies within the link rather than on its edge.
        cursor.setPosition(tabs.front().position + 1);
        const QPoint point = browser->cursorRect(cursor).center();
        // Sent to the viewport because that widget receives the mouse events of a scroll area, and
        // cursorRect() is in its coordinates.
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        EXPECT_EQ(browser->source(), QUrl(pages + file)) << text.toStdString();
        EXPECT_TRUE(browser->isVisible());
    }
}

TEST_F(HelpTab, LeavingTheTabAndComingBackKeepsThePageShownLast)
{
    // Not the page the tab opens on, so falling back to the introduction would be noticed.
    browser->setSource(QUrl(pages + "etdrs.html"));
    QtModuleList* modules = application->implementation()->moduleList();
    modules->deactivateAll();
    EXPECT_EQ(browser->source(), QUrl(pages + "etdrs.html"));
    modules->activate("OCT Help");
    EXPECT_EQ(modules->currentName(), "OCT Help");
    EXPECT_EQ(browser->source(), QUrl(pages + "etdrs.html"));
}

// The help is built into the program, so it names the guide's pages by their
// path in the checkout; a page renamed or a heading reworded in the guide
// would leave the reader with a pointer to nothing.
TEST(HelpPages, EveryGuidePageTheyNameIsInTheCheckoutWithTheHeadingNamed)
{
    const QDir checkout(QStringLiteral(FOVELAN_SOURCE_DIR));
    // A page as <code>docs/page.md</code>, a heading of it in quotes right after.
    const QRegularExpression pointer(QStringLiteral("<code>(docs/[A-Za-z0-9_-]+\\.md)</code>(?:,\\s*&#8220;(.+?)&#8221;)?"),
                                     QRegularExpression::DotMatchesEverythingOption);
    // Collects the paths over all pages, for the check after the loop that certain guide pages are
    // named somewhere in the help.
    QSet<QString> named;
    for (const auto& [file, text] : navigation) {
        QFile page(":/help/html/" + file);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << file.toStdString();
        const QString html = QString::fromUtf8(page.readAll());
        for (auto match = pointer.globalMatch(html); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            const QString path = found.captured(1);
            const std::string where = file.toStdString() + " names " + path.toStdString();
            named.insert(path);
            QFile guidePage(checkout.filePath(path));
            ASSERT_TRUE(guidePage.open(QIODevice::ReadOnly)) << where << ", which is not in " << checkout.path().toStdString();
            // The heading is optional in the pattern. A page named without one need only exist.
            if (found.capturedLength(2) == 0)
                continue;
            // Collapses line breaks and indentation of the HTML source, so that a heading wrapped
            // over two lines there still equals the single line in the guide.
            const QString heading = found.captured(2).simplified();
            const QStringList lines = QString::fromUtf8(guidePage.readAll()).split('\n');
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                // Cuts off everything up to the first space: "## Shared folders" gives "Shared
                // folders". The level of the heading therefore does not matter.
                return line.startsWith('#') && line.section(' ', 1).trimmed() == heading;
            })) << where << " with the heading \"" << heading.toStdString() << "\", which it has not";
        }
    }
    // Where the help tells what to do about the repository and its folders.
    for (const char* path : {"docs/folders.md", "docs/sharing.md", "docs/patient-repository.md"})
        EXPECT_TRUE(named.contains(path)) << "the help names " << path;
}

TEST(HelpModule, WithoutItsPagesSaysSoInACriticalBoxAndStaysEmpty)
{
    // Must come before the module is constructed, since the constructor already loads the first
    // page.
    removeProgramResources();
    krv::test::ModalDriver driver;
    QString title;
    QString text;
    // Registered beforehand because the box is modal and opens inside the constructor, which
    // returns only once the box is closed. Title and text are copied out before the click that
    // closes it.
    driver.then([&](QWidget* box) {
        title = box->windowTitle();
        text = krv::test::ModalDriver::messageText(box);
        krv::test::ModalDriver::click(box, QMessageBox::Ok);
    });
    krv::oct::OCTHelpModule module("OCT Help");
    // Restored before the first check, so that an assertion ending the test early cannot leave
    // later tests in this process without the pages.
    restoreProgramResources();

    EXPECT_EQ(title, "Loading Help Error");
    EXPECT_TRUE(text.startsWith("Loading the HTML failed:\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("qrc:/help/html/introduction.html")) << text.toStdString();
    auto* browser = module.getMainWidget()->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->document()->isEmpty());
}

} // namespace
