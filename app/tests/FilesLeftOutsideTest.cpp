// Remove Patient of a patient whose scan names its export in a folder
// outside its repository: the files stay, and the one box that says so names
// their folder once with how many of them lie there, within the screen.

#include "ProgramTabs.h"

#include "AppBase/AppBase.h"
#include "Data/Patient.h"
#include "ModalDriver.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

namespace krv::oct::test {
namespace {

using krv::test::ModalDriver;

// What the box showed and where.
struct Shown
{
    QString text;
    QRect box;
    // Stays a null rectangle when the modal is no QMessageBox or has no Ok button;
    // QRect::contains() is false for a null rectangle, so the test then fails instead of passing
    // unnoticed.
    QRect ok;
    QRect screen;
};

// Width x height + left + top, so a box 640 wide and 200 high at (10, 20) reads 640x200+10+20.
std::string text(const QRect& rect)
{
    return QString("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y()).toStdString();
}

// The action keeps a reference to shown, which must therefore outlive the driver that runs it.
ModalDriver::Action noting(Shown& shown)
{
    return [&shown](QWidget* modal) {
        shown.text = ModalDriver::messageText(modal);
        shown.box = modal->frameGeometry();
        if (const auto* box = qobject_cast<QMessageBox*>(modal)) {
            const QAbstractButton* ok = box->button(QMessageBox::Ok);
            // A button's own position is relative to its parent; mapped to global coordinates it
            // can be compared with the screen's.
            if (ok)
                shown.ok = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        }
        shown.screen = modal->screen()->availableGeometry();
        // Last, as the click answers the box and its text and geometry must be read before that.
        ModalDriver::click(modal, QMessageBox::Ok);
    };
}

TEST_F(ProgramWithAScanOfManyFiles, RemovePatientNamesTheFolderOfTheFilesLeftOutsideOnceAndItsBoxFitsTheScreen)
{
    const QString folder = exportFolder();
    ASSERT_FALSE(folder.isEmpty());
    // Listed before the removal, to be compared with the folder's content after it.
    const QStringList exported = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(exported.size(), bScans + 2) << exported.join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(openTab(QStringLiteral("Patient Manager")));
    QPushButton* remove = removePatientButton();
    ASSERT_NE(remove, nullptr);

    Shown shown;
    {
        ModalDriver driver;
        // Served in this order: the first Ok confirms the removal, the second modal is the box
        // under test.
        driver.then(ModalDriver::clicking("Ok")).then(noting(shown));
        remove->click();
        EXPECT_EQ(driver.pending(), 0);
    }

    EXPECT_EQ(AppBase::getCurrentPatient(), nullptr) << "removed";
    EXPECT_NE(shown.text.indexOf("lie outside the folders of its repository and were left as they are:\n"
                                 + QString::number(bScans + 2) + " files in " + folder),
              -1)
        << shown.text.toStdString();
    // A file listed by its full path would contain the folder too and raise the count to 2.
    EXPECT_EQ(shown.text.count(folder), 1) << "the folder once, no file of it by name: " << shown.text.toStdString();
    EXPECT_TRUE(shown.screen.contains(shown.box)) << text(shown.box) << " on " << text(shown.screen);
    EXPECT_TRUE(shown.screen.contains(shown.ok)) << text(shown.ok) << " on " << text(shown.screen);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), exported) << "every file stays";
}

} // namespace
} // namespace krv::oct::test
