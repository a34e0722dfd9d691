// The user's choice of a row, kept until it is carried out: in the next
// turn of the event loop or at once when an action begins, the last of
// several, once, and never while a modal dialog is open or another action's
// work waits in an event loop of its own.

#include "PendingRowChoice.h"

#include "Base/InputGate.h"
#include "Base/URI.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

krv::URI rowOf(const QString& name)
{
    return krv::URI::createFileURI("xml", "/patients/" + name + ".xml");
}

QString nameOf(const krv::URI& row)
{
    return row.isValid() ? QFileInfo(row.path(QUrl::FullyDecoded)).completeBaseName() : QStringLiteral("<no row>");
}

// A choice with what it did: the rows carried out, in order, and how often
// the open patient's row was shown chosen again.
struct Watched
{
    QStringList carriedOut;
    int shownOpen = 0;
    // Run inside the carrying out, after it is noted.
    std::function<void(PendingRowChoice&)> whileCarriedOut;
    std::unique_ptr<PendingRowChoice> choice;

    Watched()
        : choice(std::make_unique<PendingRowChoice>(
              [this](const krv::URI& row) {
                  carriedOut << nameOf(row);
                  if (whileCarriedOut)
                      std::exchange(whileCarriedOut, nullptr)(*choice);
              },
              [this] { ++shownOpen; }))
    {
    }
};

// A modal dialog open, as a box of the program is, for the life of the
// object.
class OpenModal
{
public:
    OpenModal()
    {
        m_dialog.setWindowModality(Qt::ApplicationModal);
        m_dialog.show();
    }

private:
    QDialog m_dialog;
};

void turn()
{
    QCoreApplication::processEvents();
}

TEST(PendingRowChoice, IsCarriedOutOnceInTheNextTurnOrWhenAnActionBegins)
{
    struct Case
    {
        const char* what;
        std::function<void(Watched&)> act;
        QStringList carriedOut;
        int shownOpen;
    };
    const Case cases[] = {
        {"one choice, in the next turn and once",
         [](Watched& w) {
             w.choice->choose(rowOf("Bravo"));
             EXPECT_TRUE(w.carriedOut.isEmpty()) << "not within the event that chose it";
             turn();
             turn();
         },
         {"Bravo"}, 0},
        {"several choices in one turn: the last",
         [](Watched& w) {
             w.choice->choose(rowOf("Bravo"));
             w.choice->choose(rowOf("Charlie"));
             turn();
         },
         {"Charlie"}, 0},
        {"settled as an action begins: at once, and not again in the next turn",
         [](Watched& w) {
             w.choice->choose(rowOf("Bravo"));
             const std::optional<krv::URI> settled = w.choice->settle();
             EXPECT_EQ(w.carriedOut, QStringList({"Bravo"})) << "before the action goes on";
             ASSERT_TRUE(settled.has_value());
             EXPECT_EQ(nameOf(*settled), "Bravo");
             turn();
         },
         {"Bravo"}, 0},
        {"settled with no choice pending: nothing",
         [](Watched& w) {
             w.choice->choose(rowOf("Bravo"));
             turn();
             EXPECT_FALSE(w.choice->settle().has_value());
         },
         {"Bravo"}, 0},
        {"chosen again after a settle, before the turn: carried out in that turn",
         [](Watched& w) {
             w.choice->choose(rowOf("Bravo"));
             w.choice->settle();
             w.choice->choose(rowOf("Charlie"));
             turn();
         },
         {"Bravo", "Charlie"}, 0},
        {"dropped (the table goes): never carried out",
         [](Watched& w) {
             w.choice->choose(rowOf("Bravo"));
             w.choice->drop();
             turn();
             EXPECT_FALSE(w.choice->settle().has_value());
         },
         {}, 0},
        {"chosen while another is carried out: carried out after it, in a later turn",
         [](Watched& w) {
             w.whileCarriedOut = [](PendingRowChoice& choice) { choice.choose(rowOf("Charlie")); };
             w.choice->choose(rowOf("Bravo"));
             turn();
             turn();
         },
         {"Bravo", "Charlie"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watched watched;
        c.act(watched);
        turn();
        EXPECT_EQ(watched.carriedOut, c.carriedOut);
        EXPECT_EQ(watched.shownOpen, c.shownOpen);
    }
}

// What holds the window for another action while it lives: a modal dialog
// open, as a box of the program is, or that action's work waiting in an
// event loop of its own before any dialog shows (InputGate). A choice due or
// settled meanwhile is dropped, and the open patient's row shown chosen
// again; once the other action is over, a choice is carried out again.
TEST(PendingRowChoice, IsDroppedWhileAnotherActionHoldsTheWindow)
{
    using Hold = std::function<std::shared_ptr<void>()>;
    const struct
    {
        const char* what;
        Hold hold;
    } holders[] = {
        {"a modal dialog open", [] { return std::make_shared<OpenModal>(); }},
        {"another action's work waiting", [] { return std::make_shared<InputGate>(); }},
    };
    struct Case
    {
        const char* what;
        std::function<void(Watched&, const Hold&)> act;
        QStringList carriedOut;
        int shownOpen;
    };
    const Case cases[] = {
        {"due meanwhile: dropped, the open row shown again",
         [](Watched& w, const Hold& hold) {
             {
                 const std::shared_ptr<void> held = hold();
                 w.choice->choose(rowOf("Bravo"));
                 turn();
             }
             turn();
             EXPECT_FALSE(w.choice->settle().has_value());
         },
         {}, 1},
        {"chosen before, due meanwhile: dropped",
         [](Watched& w, const Hold& hold) {
             w.choice->choose(rowOf("Bravo"));
             const std::shared_ptr<void> held = hold();
             turn();
         },
         {}, 1},
        {"settled meanwhile: dropped, and told as pending",
         [](Watched& w, const Hold& hold) {
             w.choice->choose(rowOf("Bravo"));
             const std::shared_ptr<void> held = hold();
             const std::optional<krv::URI> settled = w.choice->settle();
             ASSERT_TRUE(settled.has_value());
             EXPECT_EQ(nameOf(*settled), "Bravo");
         },
         {}, 1},
        {"chosen once it is over: carried out",
         [](Watched& w, const Hold& hold) {
             hold().reset();
             w.choice->choose(rowOf("Bravo"));
             turn();
         },
         {"Bravo"}, 0},
    };
    for (const auto& holder : holders) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(holder.what) + ", " + c.what);
            Watched watched;
            c.act(watched, holder.hold);
            turn();
            EXPECT_EQ(watched.carriedOut, c.carriedOut);
            EXPECT_EQ(watched.shownOpen, c.shownOpen);
        }
    }
}

// A choice still waiting when the object goes is not carried out later.
TEST(PendingRowChoice, GoneWithAChoicePendingCarriesOutNothing)
{
    QStringList carriedOut;
    {
        PendingRowChoice choice([&carriedOut](const krv::URI& row) { carriedOut << nameOf(row); }, [] {});
        choice.choose(rowOf("Bravo"));
    }
    turn();
    EXPECT_TRUE(carriedOut.isEmpty());
}

} // namespace
