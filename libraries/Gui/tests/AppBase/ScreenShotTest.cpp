// Screenshots of a window kept with the current patient: the item under the
// patient, its copy in the repository and the PNG file in the screenshot
// folder.

#include "AppBase/QtScreenShotData.h"
#include "AppBase/QtScreenShotDialog.h"

#include "AppBase/AppBase.h"
#include "AppBase/AppBaseImpl.h"
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "GuiTestSession.h"
#include "Base/URI.h"
#include "FolderState.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "ModalDriver.h"
#include "ScopedMount.h"
#include "StdoutCapture.h"
#include "TestShell.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <iostream>
#include <string>
#include <vector>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

using krv::test::GuiTestSession;
using krv::test::ModalDriver;

namespace {

// StandInWindow paints its whole background in this colour, and tests read single pixels of the
// stored pictures back against it. PNG keeps colours without loss, so the comparison can be exact,
// and a picture of the right size with the wrong content still fails.
const QColor windowColour(200, 30, 40);
// The time that SetUp fixes, as it ends the names of pictures: 5 March 2024, 14:07:09 gives
// 20240305_140709. Change it together with the date and time in SetUp.
const QString at140709 = QStringLiteral("20240305_140709");

// A plain coloured window standing in for the main window.
class StandInWindow : public QWidget
{
public:
    StandInWindow()
    {
        // The full picture must come out at this size and the preview at half of it, so both sides
        // are even: 200 x 120 gives 100 x 60.
        resize(200, 120);
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, windowColour);
        setPalette(colours);
    }
};

QPixmap filled(int width, int height, const QColor& colour)
{
    // A new pixmap has undefined content until it is filled.
    QPixmap pixmap(width, height);
    pixmap.fill(colour);
    return pixmap;
}

QStringList childIds(const Data& item)
{
    QStringList ids;
    for (const Data* child : item.getAllChildren())
        ids << child->getId();
    // Sorted, so that the tests compare which children there are and not the order in which the
    // patient holds them.
    ids.sort();
    return ids;
}

// Searches the dialog's children at all depths and takes the first whose text is equal to the
// given one, including any shortcut mark. The result is null if no button has that text.
QPushButton* button(QWidget* dialog, const QString& text)
{
    for (QPushButton* candidate : dialog->findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// The patient repository's folder in a temporary folder of its own, named
// by its setting while the object lives, with a place to move it away to.
struct NamedPatientFolder
{
    // The order of the members matters: the paths, the made folder and the setting are built from
    // root, so root comes first. Destruction runs the other way round, so the setting ends before
    // the temporary folder is deleted.
    QTemporaryDir root;
    const QString named = root.filePath("lab/Patients");
    // Only a path: nothing is created here, so that a test can rename the patient folder to it.
    const QString away = root.filePath("away");
    // A member initializer cannot assert, so the result is kept and the tests check it before they
    // use the folder.
    const bool made = QDir().mkpath(named);
    const krv::test::ScopedSetting setting{"Korvel/Application/LocalPatientRepositoryUri",
                                           krv::URI::createFileURI("xml", named).toString()};
};

// A patient stored in the patient repository, made the current patient.
DataPointer<Patient> storedCurrentPatient()
{
    // Used by tests that need the patient to have been stored in the repository before its folder
    // changes. It has no study, unlike the fixture's patient, so its list of children holds
    // nothing but the pictures kept with it.
    const DataPointer<Patient> stored(new Patient);
    stored->setName("Doe^Jane");
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns one.
    EXPECT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
    AppBase::setCurrentPatient(stored);
    return stored;
}

// Gives each test a fresh screenshot folder, a fixed clock, a current patient with one study and a
// main window to photograph. Most tests call requestScreenShot, which opens the real dialog and
// works it through ModalDriver, and then compare three results: the patient's children, the
// entries of the screenshot folder and the user log under "UERROR", where an empty text means that
// no error was told.
class ScreenShots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        krv::Settings::set("Korvel/Application/ScreenshotLocation", folder.path());
        // With the clock standing still the names can be foretold, and two saves in one test fall
        // into the same second, which the tests of the numbered names depend on.
        krv::Clock::setFixedTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
        patient->setName("Doe^Jane");
        patient->setId("patient_7");
        auto* study = new Study;
        // This child is there before any picture, so the expected lists of children name it too
        // and show that a save leaves it in place.
        study->setId("visit");
        patient->addStudy(study, true);
        AppBase::setCurrentPatient(patient);
        AppBase::instance()->implementation()->setMainWindow(&window);
    }

    // Requests a screenshot as the main window does; the actions run on the
    // dialog.
    void requestScreenShot(const std::vector<ModalDriver::Action>& actions)
    {
        // The actions are queued before the dialog is asked for, because the request is expected
        // to come back only after the dialog has closed. The last action should therefore be the
        // one that closes it, such as a click on Save or Cancel. Actions still pending afterwards
        // mean that no dialog took them.
        ModalDriver driver;
        for (const ModalDriver::Action& action : actions)
            driver.then(action);
        AppBase::instance()->implementation()->showScreenShotDialog();
        EXPECT_EQ(driver.pending(), 0) << "the dialog did not open";
    }

    // Folders are listed as well as files, so an unexpected folder fails a comparison too. QDir
    // sorts by name unless told otherwise, which gives the expected lists their order.
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }

    // Removed with its content when the fixture ends, so no file from one test can change the
    // numbering of names in the next.
    QTemporaryDir folder;
    StandInWindow window;
    DataPointer<Patient> patient{new Patient};
};

// The first action only looks at the open dialog and copies what it shows into local variables, as
// the dialog may be gone when the request returns. The second one clicks Save.
TEST_F(ScreenShots, SaveKeepsTheFullWindowUnderThePatientAndAsPngAfterAHalfSizePreview)
{
    QString title;
    QSize preview;
    requestScreenShot({[&](QWidget* dialog) {
                           title = dialog->windowTitle();
                           // Takes the first label found in the dialog, so the preview has to be
                           // that one. The pixmap is returned by value, which makes its size
                           // usable after the dialog has closed.
                           preview = dialog->findChild<QLabel*>()->pixmap(Qt::ReturnByValue).size();
                       },
                       ModalDriver::clicking("Save")});

    EXPECT_EQ(title, "Screenshot");
    // Half of 200 x 120. The item and the file below must still have the full size, so the
    // preview's picture must not be the one that is stored.
    EXPECT_EQ(preview, QSize(100, 60));

    // The caret in "Doe^Jane" becomes an underscore, which gives
    // Screenshot_Doe_Jane_20240305_140709. The file adds .png to this name and the item puts SCD_
    // before it.
    const QString name = "Screenshot_Doe_Jane_" + at140709;
    ASSERT_EQ(childIds(*patient), QStringList({"SCD_" + name, "visit"}));
    DataPointer<QtScreenShotData> item(patient->getChild("SCD_" + name));
    ASSERT_FALSE(item.isNull());
    EXPECT_TRUE(patient->isChildPersistent(item.get()));
    EXPECT_EQ(item->screenShot().size(), QSize(200, 120));
    EXPECT_TRUE(item->getUri("screenShot").path().endsWith(".png"))
        << "the picture's file is named as a picture: " << item->getUri("screenShot").toString().toStdString();

    EXPECT_EQ(files(), QStringList({name + ".png"}));
    const QImage file(folder.filePath(name + ".png"));
    EXPECT_EQ(file.size(), QSize(200, 120));
    // The centre of the 200 x 120 picture.
    EXPECT_EQ(file.pixelColor(100, 60), windowColour);

    EXPECT_EQ(patient->getId(), "patient_7") << "the patient keeps its id";
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

// The clock stands still, so both saves ask for the same name. The second one gets _1 at the end,
// and the item and the file carry the same number.
TEST_F(ScreenShots, TwoSavesInOneSecondKeepTwoItemsAndTwoFiles)
{
    requestScreenShot({ModalDriver::clicking("Save")});
    requestScreenShot({ModalDriver::clicking("Save")});

    const QString name = "Screenshot_Doe_Jane_" + at140709;
    EXPECT_EQ(childIds(*patient), QStringList({"SCD_" + name, "SCD_" + name + "_1", "visit"}));
    EXPECT_EQ(files(), QStringList({name + ".png", name + "_1.png"}));
}

// Here only the file's name is taken, while the patient has no item of that name. The item must
// move on to _1 all the same, so that item and file keep matching names.
TEST_F(ScreenShots, AFileOfTheNameInTheFolderIsNotReplaced)
{
    const QString name = "Screenshot_Doe_Jane_" + at140709;
    QFile earlier(folder.filePath(name + ".png"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("kept");
    earlier.close();

    requestScreenShot({ModalDriver::clicking("Save")});

    EXPECT_EQ(childIds(*patient), QStringList({"SCD_" + name + "_1", "visit"}));
    EXPECT_EQ(files(), QStringList({name + ".png", name + "_1.png"}));
    // The old content must still be there: the name alone would also be listed if the file had
    // been overwritten.
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("kept"));
}

// Characters other than plain letters and digits turn into one underscore each, and so does a
// digit at the start. In "../../etc/passwd" the six characters before "etc" give six underscores,
// so no path separator is left and the file cannot land outside the folder.
TEST_F(ScreenShots, PatientNamesGiveNamesThatStayInTheFolder)
{
    struct Case
    {
        QString patientName;
        QString inName;
    };
    // The u with two dots takes two bytes in UTF-8 but gives a single underscore, so the
    // replacement goes by character and not by byte. The empty name leaves nothing between its two
    // separators: Screenshot__20240305_140709.
    const std::vector<Case> cases = {
        {"Doe, Jane (1970)", "Doe__Jane__1970_"},
        {"../../etc/passwd", "______etc_passwd"},
        {"1st visit", "_st_visit"},
        {QString::fromUtf8("M\xc3\xbcller"), "M_ller"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // A folder for each case, so that the listing below holds exactly the one file of this
        // case.
        QTemporaryDir caseFolder;
        krv::Settings::set("Korvel/Application/ScreenshotLocation", caseFolder.path());
        patient->setName(c.patientName);
        requestScreenShot({ModalDriver::clicking("Save")});
        const QString name = "Screenshot_" + c.inName + "_" + at140709;
        EXPECT_EQ(QDir(caseFolder.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                  QStringList(name + ".png"))
            << c.patientName.toStdString();
        // The patient is the same in all cases and gathers their items, so this asks for the one
        // item instead of comparing the whole list.
        EXPECT_TRUE(patient->hasChild("SCD_" + name)) << c.patientName.toStdString();
    }
}

// Both cases end with Cancel. They differ in what the Save button offers: with a patient it is
// enabled and has no tool tip, without one it is disabled and its tool tip gives the reason.
TEST_F(ScreenShots, CancelOrNoPatientKeepsNothing)
{
    struct Case
    {
        const char* what;
        bool withPatient;
        bool saveEnabled;
    };
    for (const Case c : {Case{"cancelled", true, true}, Case{"no current patient", false, false}}) {
        AppBase::setCurrentPatient(c.withPatient ? patient : DataPointer<Patient>());
        // Starts as the opposite of the expected value, so the check below fails if the action
        // that reads the button did not run.
        bool saveEnabled = !c.saveEnabled;
        QString toolTip;
        requestScreenShot({[&](QWidget* dialog) {
                               saveEnabled = button(dialog, "Save")->isEnabled();
                               toolTip = button(dialog, "Save")->toolTip();
                           },
                           ModalDriver::clicking("Cancel")});
        EXPECT_EQ(saveEnabled, c.saveEnabled) << c.what;
        EXPECT_EQ(toolTip.isEmpty(), c.saveEnabled) << c.what << ": the disabled Save says why";
    }
    // Checked once after both cases, since neither may add anything to the patient or to the
    // folder.
    EXPECT_EQ(childIds(*patient), QStringList("visit"));
    EXPECT_TRUE(files().isEmpty());
}

// Calls the dialog's entry point directly, because requestScreenShot would count a dialog that
// does not open as a failure.
TEST_F(ScreenShots, WithoutMainWindowNoDialogOpens)
{
    AppBase::instance()->implementation()->setMainWindow(nullptr);
    AppBase::instance()->implementation()->showScreenShotDialog();
    EXPECT_EQ(childIds(*patient), QStringList("visit"));
}

TEST_F(ScreenShots, TheDefaultFolderIsTheHomeDesktopAndIsMadeWhenMissing)
{
    krv::Settings::remove("Korvel/Application/ScreenshotLocation");
    const QString desktop = QDir::homePath() + "/Desktop/";
    QDir(desktop).removeRecursively();

    requestScreenShot({ModalDriver::clicking("Save")});

    // The default is written back to the setting and not merely used: "unset" would come back if
    // no value were stored.
    EXPECT_EQ(krv::Settings::get("Korvel/Application/ScreenshotLocation", QString("unset")), desktop);
    EXPECT_TRUE(QFileInfo::exists(desktop + "Screenshot_Doe_Jane_" + at140709 + ".png"));
}

TEST_F(ScreenShots, AFolderThatCannotBeMadeIsShown)
{
    // A plain file stands where the path needs a folder, so file/shots cannot be created. This
    // holds for root too, which a folder without write permission would not stop.
    QFile inTheWay(folder.filePath("file"));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    const QString location = folder.filePath("file/shots");
    krv::Settings::set("Korvel/Application/ScreenshotLocation", location);

    // Captures standard output while the dialog runs, since the failure is expected in two places:
    // in the user log with the folder's path in quotes, and on standard output as an error line.
    const std::string output = krv::test::stdoutOf([&] { requestScreenShot({ModalDriver::clicking("Save")}); });

    EXPECT_NE(GuiTestSession::userLog("UERROR").find(("'" + location + "'").toStdString()), std::string::npos)
        << GuiTestSession::userLog("UERROR");
    EXPECT_NE(output.find("ERROR#"), std::string::npos) << output;
}

TEST_F(ScreenShots, AFileThatCannotBeWrittenIsShown)
{
    // A folder with the name of the picture's file makes the opening for writing fail, for root as
    // well. The expected message ends with the system's text for that case.
    ASSERT_TRUE(QDir(folder.path()).mkdir("taken.png"));
    QtScreenShotData item;
    item.setScreenShot(filled(4, 3, Qt::green));

    const std::string output = krv::test::stdoutOf([&] { item.saveImage("taken"); });

    const std::string message = "The screenshot '" + folder.path().toStdString()
                                + "/taken.png' could not be written: Cannot open device for writing: Is a directory";
    // Compared as a whole: one message with its line end. Storing the picture in the patient
    // repository, which saveImage does as well, must therefore have reported nothing.
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), message + "\n");
    EXPECT_NE(output.find(message), std::string::npos) << output;
}

// ---- the item ----------------------------------------------------------------

TEST_F(ScreenShots, TheItemComesBackFromThePatientRepositoryWithItsPicture)
{
    EXPECT_EQ(createQtScreenShotDataFactory(), 1);
    requestScreenShot({ModalDriver::clicking("Save")});
    // The patient is stored after the dialog has added the item, so that the stored tree contains
    // it. The tree is then loaded from the stored location into another pointer, and the picture
    // is checked by size and by one pixel.
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);

    DataPointer<Patient> loaded;
    ASSERT_EQ(DataIOManager::loadPatient(patient->location(), loaded), CaError::nullError);
    DataPointer<QtScreenShotData> item(loaded->getChild("SCD_Screenshot_Doe_Jane_" + at140709));
    ASSERT_FALSE(item.isNull()) << "children: " << childIds(*loaded).join(", ").toStdString();
    const QImage picture = item->screenShot().toImage();
    EXPECT_EQ(picture.size(), QSize(200, 120));
    EXPECT_EQ(picture.pixelColor(10, 10), windowColour);
}

// The second argument of setScreenShot chooses the name under which the picture's URI is kept.
// With "elsewhere" there is none under "screenShot", where doBinSave looks, so it returns
// uriNotValidError. saveImage tells the user about that and still writes its file.
TEST_F(ScreenShots, APictureWithoutStoredPlaceIsReportedAndStillWrittenAsFile)
{
    QtScreenShotData item;
    item.setScreenShot(filled(4, 3, Qt::green), "elsewhere");
    EXPECT_FALSE(item.getUri("screenShot").isValid());
    EXPECT_TRUE(item.getUri("elsewhere").isValid());

    CaError stored;
    const std::string output = krv::test::stdoutOf([&] { stored = item.doBinSave(); });
    EXPECT_EQ(stored.getId(), Data::uriNotValidError);
    EXPECT_NE(output.find("QtScreenShotData: No URI found."), std::string::npos) << output;

    krv::test::stdoutOf([&] { item.saveImage("unplaced"); });
    EXPECT_EQ(QImage(folder.filePath("unplaced.png")).size(), QSize(4, 3));
    EXPECT_NE(GuiTestSession::userLog("UERROR").find("could not be stored with the patient"), std::string::npos)
        << GuiTestSession::userLog("UERROR");
}

// The patient folder goes while a screenshot is made: moved away, or
// moved away with another folder put under its name, before the picture
// gets its place, after that, or while its store opens the folder (between
// its comparison and the write). The picture's file never lands in what
// has the folder's name then, and no folder is made in place of the one
// that went: where the folder had gone before the store, the user is told
// why, in the words of the repository; where it went after its
// comparison, the picture goes into the folder compared, wherever that is
// now. The file in the screenshot folder is written all the same.
TEST_F(ScreenShots, APictureIsStoredOnlyInThePatientFolderAsComparedAndNeverMakesItAgain)
{
    // The three moments follow the path of a picture: setScreenShot gives it its place, saveImage
    // stores it, and within that store the repository folder is first compared and then written
    // to.
    enum class When { BeforeItsPlace, BeforeItsStore, AfterTheComparison };
    struct Case
    {
        const char* what;
        When when;
        bool otherUnderTheName;
    };
    const Case cases[] = {
        {"gone before the picture has its place", When::BeforeItsPlace, false},
        {"another folder under its name before the picture has its place", When::BeforeItsPlace, true},
        {"gone before the store", When::BeforeItsStore, false},
        {"another folder under its name before the store", When::BeforeItsStore, true},
        {"another folder under its name after the comparison", When::AfterTheComparison, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString named = root.filePath("lab/Patients");
        const QString away = root.filePath("away");
        ASSERT_TRUE(QDir().mkpath(named));
        const krv::test::ScopedSetting patients("Korvel/Application/LocalPatientRepositoryUri",
                                                krv::URI::createFileURI("xml", named).toString());
        // Uses the folder once while it is in place. Its later absence then counts as a folder
        // gone since the program used it, which is what the expected message says.
        ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients), named);
        // What the other folder holds as it takes the name.
        QStringList other;
        // A fatal assertion in a lambda leaves the lambda and not the test, which is why the
        // direct calls below are wrapped in ASSERT_NO_FATAL_FAILURE.
        const auto takeTheName = [&] {
            ASSERT_TRUE(QDir().rename(named, away));
            if (c.otherUnderTheName) {
                ASSERT_TRUE(QDir().mkdir(named));
                other = krv::test::stateOf(named);
            }
        };
        // Runs at the end of each case, also when an assertion leaves the test early. It is
        // declared after the setting and the temporary folder and so runs before they go, while
        // the setting still names this folder. The other folder is removed first, to free the name
        // for the one that moves back.
        const auto restore = qScopeGuard([&] {
            krv::RepositoryFolder::setStepSeam({});
            QDir(named).removeRecursively();
            QDir().rename(away, named);
            krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients);
        });
        GuiTestSession::clearUserLogs();
        // The screenshot folder is shared by all cases, so each needs a file name of its own:
        // shot_0, shot_0_other, shot_1, shot_1_other and shot_2_other.
        const QString file = "shot_" + QString::number(int(c.when)) + (c.otherUnderTheName ? "_other" : "");

        QtScreenShotData item;
        if (c.when == When::BeforeItsPlace) {
            ASSERT_NO_FATAL_FAILURE(takeTheName());
        }
        item.setScreenShot(filled(4, 3, Qt::green));
        if (c.when == When::BeforeItsStore) {
            ASSERT_NO_FATAL_FAILURE(takeTheName());
        }
        if (c.when == When::AfterTheComparison) {
            krv::RepositoryFolder::setStepSeam([&](krv::RepositoryFolder::Step step, krv::RepositoryFolders::Repository) {
                // The step may be reported more than once during a save. The folder is moved only
                // while it still has its name and nothing is at the other path, so this happens a
                // single time.
                if (step == krv::RepositoryFolder::Step::Compared && QFileInfo::exists(named)
                    && !QFileInfo::exists(away))
                    takeTheName();
            });
        }
        krv::test::stdoutOf([&] { item.saveImage(file); });
        // The hook refers to local variables of this case and must not outlive them. It is also
        // taken out before the checks below, which look at both folders.
        krv::RepositoryFolder::setStepSeam({});

        if (c.otherUnderTheName)
            EXPECT_EQ(krv::test::stateOf(named), other) << "nothing written in the other folder";
        else
            EXPECT_FALSE(QFileInfo::exists(named)) << "no folder made in place of the one that went";
        // The URI keeps naming the picture under the folder's old path, even if the folder has
        // moved. After the comparison case therefore takes just the file name from it and looks
        // for that file in the moved folder.
        const QString placed = item.getUri("screenShot").path(QUrl::FullyDecoded);
        if (c.when == When::AfterTheComparison) {
            EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
            EXPECT_EQ(QImage(QDir(away).filePath(QFileInfo(placed).fileName())).size(), QSize(4, 3))
                << "the picture is in the folder compared";
        } else {
            const std::string told = GuiTestSession::userLog("UERROR");
            // Searching backwards from position 0 can match only at the very start, so a result of
            // 0 means that the message begins with this text.
            EXPECT_EQ(told.rfind("The screenshot could not be stored with the patient. Reason: The folder '"
                                     + named.toStdString() + "' of the patient repository",
                                 0),
                      0u)
                << told;
            EXPECT_NE(told.find(" is gone: "), std::string::npos) << told;
            EXPECT_EQ(told.find("::"), std::string::npos) << "no class names: " << told;
            EXPECT_EQ(krv::test::stateOf(away).filter(".png"), QStringList()) << "nothing stored while gone";
        }
        EXPECT_EQ(QImage(folder.filePath(file + ".png")).size(), QSize(4, 3));
    }
}

// Another folder put under the patient folder's name right after the
// screenshot dialog compared the folder: the picture is named in the folder
// compared (by the folder's path) and written there, wherever it is now,
// and kept with the patient; what has the folder's name gets nothing. The
// dialog gives the folder it compared to the naming and the store, which
// open nothing again by the name.
TEST_F(ScreenShots, TheDialogNamesAndWritesThePictureInTheFolderItCompared)
{
    const NamedPatientFolder folders;
    ASSERT_TRUE(folders.made);
    ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients), folders.named);
    const DataPointer<Patient> stored = storedCurrentPatient();
    QStringList other;
    bool taken = false;
    // Declared after the folders object, so it runs before that object ends its setting and
    // deletes the folder. It also takes out the hook, which refers to local variables.
    const auto restore = qScopeGuard([&] {
        krv::RepositoryFolder::setStepSeam({});
        AppBase::setCurrentPatient(DataPointer<Patient>());
        QDir(folders.named).removeRecursively();
        QDir().rename(folders.away, folders.named);
        krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients);
    });
    krv::RepositoryFolder::setStepSeam([&](krv::RepositoryFolder::Step step, krv::RepositoryFolders::Repository) {
        if (taken || step != krv::RepositoryFolder::Step::Compared)
            return;
        // Set before the renames, so that later comparisons during the same save leave the folders
        // as they are. The check after the save then shows that the hook was reached at all.
        taken = true;
        ASSERT_TRUE(QDir().rename(folders.named, folders.away));
        ASSERT_TRUE(QDir().mkdir(folders.named));
        other = krv::test::stateOf(folders.named);
    });
    GuiTestSession::clearUserLogs();

    requestScreenShot({ModalDriver::clicking("Save")});
    krv::RepositoryFolder::setStepSeam({});

    ASSERT_TRUE(taken);
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    const QString name = "SCD_Screenshot_Doe_Jane_" + at140709;
    ASSERT_EQ(childIds(*stored), QStringList(name)) << "the picture is kept with the patient";
    const DataPointer<QtScreenShotData> item(stored->getChild(name));
    ASSERT_FALSE(item.isNull());
    // The two checks belong together: the URI has the path of the folder's old name, while the
    // file of that name lies in the folder that was moved away.
    const QFileInfo placed(item->getUri("screenShot").path(QUrl::FullyDecoded));
    EXPECT_EQ(placed.path(), folders.named) << "named by the folder's path";
    EXPECT_EQ(QImage(QDir(folders.away).filePath(placed.fileName())).size(), QSize(200, 120))
        << "written in the folder compared";
    EXPECT_EQ(krv::test::stateOf(folders.named), other) << "nothing in what has the folder's name";
}

// A picture saved for a patient whose folder cannot be used (gone, another
// folder under its name, or a folder that merely cannot be opened) is not
// kept with it: the patient gains no item that names a file it never got,
// nothing is written in what has the folder's name or where the folder
// went, and the one box says why; the file in the screenshot folder is
// written all the same.
TEST_F(ScreenShots, APatientWhoseFolderCannotBeUsedKeepsNoPictureAndItsFileIsStillWritten)
{
    enum class Folder { Gone, Taken, Closed };
    struct Case
    {
        const char* what;
        Folder folder;
        const char* reason;
    };
    const Case cases[] = {
        {"its folder moved away", Folder::Gone, " is gone: since this program used it, it was moved"},
        {"another folder under its name", Folder::Taken, " is gone: since this program used it, another folder took "
                                                          "its name"},
        {"its folder cannot be opened", Folder::Closed, "could not be opened: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Root is not held back by file permissions, so the folder would open and the expected
        // refusal would not come.
        if (c.folder == Folder::Closed && ::geteuid() == 0) {
            std::cout << "Skipped as root, who may open any folder: " << c.what << std::endl;
            continue;
        }
        const NamedPatientFolder patients;
        ASSERT_TRUE(patients.made);
        const QString& named = patients.named;
        const QString& away = patients.away;
        ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients), named);
        const DataPointer<Patient> stored = storedCurrentPatient();
        // In the closed case nothing was moved and the folder under the name is the real one. It
        // gets its permissions back, and the removal is done only if there is a moved folder to
        // put in its place.
        const auto restore = qScopeGuard([&] {
            AppBase::setCurrentPatient(DataPointer<Patient>());
            if (c.folder == Folder::Closed)
                QFile::setPermissions(named, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            if (QFileInfo::exists(away)) {
                QDir(named).removeRecursively();
                QDir().rename(away, named);
            }
            krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients);
        });
        switch (c.folder) {
        case Folder::Gone:
        case Folder::Taken:
            ASSERT_TRUE(QDir().rename(named, away));
            if (c.folder == Folder::Taken) {
                ASSERT_TRUE(QDir().mkdir(named));
            }
            break;
        case Folder::Closed:
            // Write permission alone does not allow a folder to be opened for reading, so the
            // repository meets "Permission denied" although the folder is still in its place.
            ASSERT_TRUE(QFile::setPermissions(named, QFileDevice::WriteOwner));
            break;
        }
        // The state of a folder that cannot be opened is taken once it can.
        if (c.folder == Folder::Closed)
            QFile::setPermissions(named, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QStringList there = krv::test::stateOf(named);
        if (c.folder == Folder::Closed) {
            ASSERT_TRUE(QFile::setPermissions(named, QFileDevice::WriteOwner));
        }
        // Taken before the save as well, so that the comparison at the end works for all cases,
        // including the closed one, where nothing was moved.
        const QStringList moved = krv::test::stateOf(away);
        GuiTestSession::clearUserLogs();
        const QStringList before = files();

        requestScreenShot({ModalDriver::clicking("Save")});

        const std::string told = GuiTestSession::userLog("UERROR");
        // The screenshot folder gathers the files of all cases, and a name already taken gets a
        // number. The new file is therefore found as the difference to the listing before the
        // save, and its actual name goes into the expected message.
        QStringList saved = files();
        for (const QString& file : before)
            saved.removeOne(file);
        ASSERT_EQ(saved.size(), 1) << "the file in the screenshot folder";
        EXPECT_EQ(told.rfind("The screenshot was not kept with the patient \"Doe^Jane\"; it is saved only in the "
                             "screenshot folder "
                                 + folder.path().toStdString() + ", as " + saved.first().toStdString()
                                 + ". Reason: The folder",
                             0),
                  0u)
            << told;
        EXPECT_NE(told.find(c.reason), std::string::npos) << told;
        EXPECT_EQ(told.find("UERROR"), std::string::npos) << "one box: " << told;
        EXPECT_EQ(childIds(*stored), QStringList()) << "no picture kept with the patient";
        // The folder has to be readable again before its state can be compared with the one taken
        // earlier.
        if (c.folder == Folder::Closed)
            QFile::setPermissions(named, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(krv::test::stateOf(named), there) << "nothing written in what has the folder's name";
        EXPECT_EQ(krv::test::stateOf(away), moved) << "nor where the folder went";
    }
}

// The patient's folder gone and the screenshot folder impossible to make: the
// one box says that the picture is nowhere, and both reasons.
TEST_F(ScreenShots, APictureNeitherKeptNorSavedIsToldInOneBox)
{
    QTemporaryDir root;
    const QString named = root.filePath("lab/Patients");
    ASSERT_TRUE(QDir().mkpath(named));
    const krv::test::ScopedSetting patients("Korvel/Application/LocalPatientRepositoryUri",
                                            krv::URI::createFileURI("xml", named).toString());
    ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients), named);
    const DataPointer<Patient> stored(new Patient);
    stored->setName("Doe^Jane");
    ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
    AppBase::setCurrentPatient(stored);
    const QString away = root.filePath("away");
    ASSERT_TRUE(QDir().rename(named, away));
    const auto restore = qScopeGuard([&] {
        AppBase::setCurrentPatient(DataPointer<Patient>());
        QDir().rename(away, named);
        krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients);
    });
    // The plain file in the path makes the screenshot folder impossible to create, so both places
    // for the picture fail in the same save: the patient's folder has moved and this one cannot be
    // made.
    QFile inTheWay(folder.filePath("file"));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    const QString location = folder.filePath("file/shots");
    krv::Settings::set("Korvel/Application/ScreenshotLocation", location);
    GuiTestSession::clearUserLogs();

    krv::test::stdoutOf([&] { requestScreenShot({ModalDriver::clicking("Save")}); });

    const std::string told = GuiTestSession::userLog("UERROR");
    EXPECT_EQ(told.rfind("The screenshot was neither kept with the patient \"Doe^Jane\" nor saved in the screenshot "
                         "folder. The screenshot folder '"
                             + location.toStdString()
                             + "' could not be created. Why the patient does not keep it: The folder '"
                             + named.toStdString() + "'",
                         0),
              0u)
        << told;
    EXPECT_NE(told.find(" is gone: "), std::string::npos) << told;
    // A logged message ends with one line end, so a count of one means that both reasons came in a
    // single message.
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << "one box: " << told;
    EXPECT_EQ(childIds(*stored), QStringList());
}

// A picture saved for a patient whose folder opens but takes no new file (a
// share mounted read-only, a folder the user may not write into): the one
// box gives the system's reason for the picture's file, the patient keeps no
// item that names a file it never got, and the file in the screenshot folder
// is written all the same.
TEST_F(ScreenShots, APatientFolderThatTakesNoNewFileKeepsNoPictureAndTellsTheSystemsReason)
{
    enum class Refusal { ReadOnlyMount, NoPermission };
    struct Case
    {
        const char* what;
        Refusal refusal;
        const char* reason;
    };
    const Case cases[] = {
        {"a share mounted read-only", Refusal::ReadOnlyMount, "Read-only file system"},
        {"a folder the user may not write into", Refusal::NoPermission, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The permission case cannot work for root. The read-only mount refuses root too, so the
        // two cases cover different users.
        if (c.refusal == Refusal::NoPermission && ::geteuid() == 0) {
            std::cout << "Skipped as root, who may write into any folder: " << c.what << std::endl;
            continue;
        }
        QTemporaryDir root;
        const QString named = root.filePath("lab/Patients");
        ASSERT_TRUE(QDir().mkpath(named));
        const krv::test::ScopedSetting patients("Korvel/Application/LocalPatientRepositoryUri",
                                                krv::URI::createFileURI("xml", named).toString());
        ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients), named);
        const DataPointer<Patient> stored(new Patient);
        stored->setName("Doe^Jane");
        ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        AppBase::setCurrentPatient(stored);
        // Declared after the temporary folder, so the mount is undone before that folder is
        // deleted, which a mount still in place would prevent. The guard below is declared later
        // and runs first.
        krv::test::ScopedMount bound;
        const auto restore = qScopeGuard([&] {
            AppBase::setCurrentPatient(DataPointer<Patient>());
            QFile::setPermissions(named, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        if (c.refusal == Refusal::ReadOnlyMount) {
            // The folder is bound onto itself, which makes it a mount of its own that can become
            // read-only without touching the file system around it. Where the system does not
            // permit mounts, the case is skipped and the reason printed.
            bound = krv::test::ScopedMount::bind(named, named);
            if (!bound.mounted()) {
                std::cout << "Skipped: " << c.what << ": " << bound.reason().toStdString() << std::endl;
                continue;
            }
            // Linux does not apply the read-only flag when a bind mount is first made, so a second
            // call has to remount it with that flag.
            ASSERT_EQ(::mount(nullptr, QFile::encodeName(named).constData(), nullptr,
                              MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
                      0)
                << std::strerror(errno);
        } else {
            // Reading and entering stay allowed, so the folder opens and only the creation of a
            // file in it is refused. This sets the test apart from the one where the folder itself
            // cannot be opened.
            ASSERT_TRUE(QFile::setPermissions(named, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        const QStringList there = krv::test::stateOf(named);
        GuiTestSession::clearUserLogs();
        const QStringList before = files();

        requestScreenShot({ModalDriver::clicking("Save")});

        const std::string told = GuiTestSession::userLog("UERROR");
        QStringList saved = files();
        for (const QString& file : before)
            saved.removeOne(file);
        ASSERT_EQ(saved.size(), 1) << "the file in the screenshot folder";
        // The slash after the folder's path matters: the reason has to name a file inside the
        // folder, not the folder as the tests with a missing one expect.
        const std::string opening = "The screenshot was not kept with the patient \"Doe^Jane\"; it is saved only in "
                                    "the screenshot folder "
                                    + folder.path().toStdString() + ", as " + saved.first().toStdString()
                                    + ". Reason: " + named.toStdString() + "/";
        EXPECT_EQ(told.rfind(opening, 0), 0u) << told;
        EXPECT_NE(told.find(std::string(": ") + c.reason), std::string::npos) << told;
        EXPECT_EQ(told.find("UERROR"), std::string::npos) << "one box: " << told;
        EXPECT_EQ(childIds(*stored), QStringList()) << "no picture kept with the patient";
        EXPECT_EQ(krv::test::stateOf(named), there) << "nothing written in the folder";
    }
}

// Setting a null picture takes back the URI that the earlier picture was given. doBinSave then
// returns nullError, because there is nothing to store, whereas a picture without a URI gives
// uriNotValidError.
TEST_F(ScreenShots, ANullPictureGivesUpItsPlaceAndWritesNothing)
{
    QtScreenShotData item;
    item.setScreenShot(filled(4, 3, Qt::green));
    ASSERT_TRUE(item.getUri("screenShot").isValid());

    item.setScreenShot(QPixmap());
    EXPECT_FALSE(item.getUri("screenShot").isValid());
    EXPECT_EQ(item.doBinSave(), CaError::nullError);
    item.saveImage("nothing");
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(item.screenShot().isNull());
}

// The original gets a picture of another size after it was copied and assigned. Both copies must
// stay at 4 x 3, which a shared picture would not.
TEST_F(ScreenShots, CopiesHaveAPictureOfTheirOwn)
{
    QtScreenShotData original;
    original.setScreenShot(filled(4, 3, Qt::green));
    QtScreenShotData copy(original);
    QtScreenShotData assigned;
    assigned = original;
    original.setScreenShot(filled(8, 8, Qt::blue));
    EXPECT_EQ(copy.screenShot().size(), QSize(4, 3));
    EXPECT_EQ(assigned.screenShot().size(), QSize(4, 3));

    const QtScreenShotData empty;
    EXPECT_TRUE(QtScreenShotData(empty).screenShot().isNull());
    // The target still holds a picture here, so assigning from an item without one has to clear it
    // and not leave the old one standing.
    assigned = empty;
    EXPECT_TRUE(assigned.screenShot().isNull());
}

// Needs no patient, window or folder, so it is a plain test without the fixture. The registry
// creates the object from the class name alone, and the unique pointer takes charge of deleting
// it.
TEST(ScreenShotData, IsCreatedByClassIdFromTheDataRegistry)
{
    std::unique_ptr<Data> item(Data::createInstance("QtScreenShotData"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getClassId().toQString(), "QtScreenShotData");
    EXPECT_TRUE(item->isA("QtScreenShotData"));
    // The class must be known as its own type and as the base type Data, but not as Patient,
    // another class derived from Data.
    EXPECT_TRUE(item->isA(Data::classId()));
    EXPECT_FALSE(item->isA("Patient"));
}

} // namespace
