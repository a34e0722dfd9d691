// The repository folders that the settings name and that are not there at
// the start: made private before the repository is read or locked, or,
// when they cannot be made, told once and used nowhere else.

#include "FovelanStartup.h"
#include "RepositoryInUse.h"

#include "AppBase/AppBase.h"
#include "AppBase/ControlList.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "FolderState.h"
#include "GuiTestSession.h"
#include "IO/LockFile.h"
#include "QtPrinters.h"
#include "TestShell.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using krv::test::GuiTestSession;
using krv::test::ScopedSetting;

int programArgc = 1;
char programName[] = "FovelanTests";
char* programArgv[] = {programName, nullptr};

const char* const patientKey = "Korvel/Application/LocalPatientRepositoryUri";
const char* const configurationKey = "Korvel/Application/ConfigurationBaseUri";
const char* const binaryDataKey = "Korvel/Application/BinaryDataBaseUri";

mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Every message box the program shows while the object lives, as
// "<title>: <text>", each closed at once as the user would close it: the
// shell shows the user's messages in boxes while the start runs.
class ShownBoxes : public QObject
{
public:
    ShownBoxes() { qApp->installEventFilter(this); }
    ~ShownBoxes() override { qApp->removeEventFilter(this); }

    const QStringList& texts() const { return m_texts; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = event->type() == QEvent::Show ? qobject_cast<QMessageBox*>(watched) : nullptr;
        if (!box)
            return false;
        m_texts << box->windowTitle() + ": " + box->text();
        const QPointer<QMessageBox> shown(box);
        QTimer::singleShot(0, qApp, [shown] {
            if (shown)
                shown->reject();
        });
        return false;
    }

private:
    QStringList m_texts;
};

// The start of the program with the three repository settings naming
// folders under a temporary folder; the user's messages of the start in
// boxes, those that come later in the session's strings.
class RepositoryFoldersAtStart : public ::testing::Test
{
protected:
    void name(const QString& patients, const QString& configurations, const QString& binaryData)
    {
        settings.push_back(std::make_unique<ScopedSetting>(
            patientKey, krv::URI::createFileURI("xml", patients).toString()));
        settings.push_back(std::make_unique<ScopedSetting>(
            configurationKey, krv::URI::createFileURI("xml", configurations).toString()));
        settings.push_back(std::make_unique<ScopedSetting>(
            binaryDataKey, krv::URI::createFileURI("", binaryData).toString()));
    }

    void start()
    {
        dataFolderBefore = krv::test::stateOf(dataFolder());
        std::ostringstream trace;
        {
            const ShownBoxes shown;
            application = fovelan::startUp(programArgc, programArgv, trace);
            boxes = shown.texts();
        }
        ASSERT_NE(application, nullptr);
        GuiTestSession::captureUserLogs();
        QCoreApplication::processEvents();
    }

    // What the user was told after the start's boxes.
    static std::string laterMessages()
    {
        return GuiTestSession::userLog("UWARNING") + GuiTestSession::userLog("UERROR");
    }

    static QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::DataLocation); }

    // The running-program lock files under folder.
    static QStringList lockFilesUnder(const QString& folder)
    {
        QStringList found;
        QDirIterator files(folder, {fovelan::RepositoryInUse::lockName()}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            found << files.next();
        return found;
    }

    // Asks the patient table to read the repository again and to compare
    // it with the repository, as its refresh does.
    void refreshPatientTable()
    {
        const auto* view = krv::ControlList::instance()->getWindow()->findChild<QTableView*>("patientTable");
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* table = view->model();
        ASSERT_TRUE(table && table->inherits("QtPatientModel"));
        const ShownBoxes shown;
        ASSERT_TRUE(QMetaObject::invokeMethod(table, "checkUpdate"));
        ASSERT_TRUE(QMetaObject::invokeMethod(table, "update"));
        QCoreApplication::processEvents();
        boxes << shown.texts();
        EXPECT_EQ(table->rowCount(), 0);
    }

    QTemporaryDir root;
    QStringList dataFolderBefore;
    std::vector<std::unique_ptr<ScopedSetting>> settings;
    std::unique_ptr<AppBase> application;
    QStringList boxes;
};

TEST_F(RepositoryFoldersAtStart, MissingFoldersAreMadePrivateWithTheirParentsAndTheLockIsHeldInThePatientFolder)
{
    const QString patients = root.filePath("lab/2026/Patients");
    const QString configurations = root.filePath("settings/Configuration");
    const QString binaryData = root.filePath("scans/raw/BinaryData");
    name(patients, configurations, binaryData);

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(boxes, QStringList()) << "no box at the start";
    EXPECT_EQ(laterMessages(), "");
    for (const QString& made : {root.filePath("lab"), root.filePath("lab/2026"), patients, root.filePath("settings"),
                                configurations, root.filePath("scans"), root.filePath("scans/raw"), binaryData})
        EXPECT_EQ(modeOf(made), 0700u) << made.toStdString();

    // The lock of the running program is held in the folder just made.
    krv::LockFile second(patients, fovelan::RepositoryInUse::lockName());
    ASSERT_TRUE(second.lockShared()) << second.errorString().toStdString();
    EXPECT_TRUE(second.isHeldElsewhere());
    EXPECT_EQ(krv::test::stateOf(dataFolder()), dataFolderBefore) << "nothing made in the default place";
}

// One of the three folders cannot be made: a regular file above it or in
// its place. The two others are made.
TEST_F(RepositoryFoldersAtStart, AFolderThatCannotBeMadeIsToldOnceAndUsedNowhereElse)
{
    struct Case
    {
        const char* what;
        const char* key;
        const char* description;
        const char* folder;
        const char* blocker;
    };
    const Case cases[] = {
        {"patient repository, a file above it", patientKey, "patient repository", "lab/Patients", "lab"},
        {"binary data, a file above it", binaryDataKey, "binary data repository", "scans/raw/BinaryData", "scans"},
        {"configurations, a file in its place", configurationKey, "configuration repository", "Configuration",
         "Configuration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QTemporaryDir caseRoot;
        const auto folderOf = [&](const char* key, const char* fallback) {
            return caseRoot.filePath(std::string(c.key) == key ? c.folder : fallback);
        };
        const QString folder = caseRoot.filePath(c.folder);
        const QString blocker = caseRoot.filePath(c.blocker);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(blocker).absolutePath()));
        {
            QFile file(blocker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QString patients = folderOf(patientKey, "made/Patients");
        name(patients, folderOf(configurationKey, "made/Configuration"), folderOf(binaryDataKey, "made/BinaryData"));
        const QStringList named = {krv::Settings::get(patientKey, QString()),
                                   krv::Settings::get(configurationKey, QString()),
                                   krv::Settings::get(binaryDataKey, QString())};

        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
        const QString told = QString("Error: The folder '%1' of the %2, which the setting \"%3\" names, could not be "
                                     "made: Not a directory.\n\nNo other folder is used in its place. Make the "
                                     "folder, or name another one in the setting.")
                                 .arg(folder, c.description, c.key);
        EXPECT_EQ(boxes, QStringList{told}) << "told once, and no other box for it";
        EXPECT_EQ(laterMessages(), "");

        EXPECT_TRUE(QFileInfo(blocker).isFile());
        for (const auto& [key, made] : {std::make_pair(patientKey, "made/Patients"),
                                        std::make_pair(configurationKey, "made/Configuration"),
                                        std::make_pair(binaryDataKey, "made/BinaryData")}) {
            const QString path = caseRoot.filePath(made);
            EXPECT_EQ(modeOf(path), std::string(c.key) == key ? 0u : 0700u) << path.toStdString();
        }
        EXPECT_EQ(krv::test::stateOf(dataFolder()), dataFolderBefore) << "nothing made in the default place";
        EXPECT_EQ(QStringList({krv::Settings::get(patientKey, QString()),
                               krv::Settings::get(configurationKey, QString()),
                               krv::Settings::get(binaryDataKey, QString())}),
                  named)
            << "the settings keep the folders they named";
        const QStringList locks = lockFilesUnder(caseRoot.path());
        if (std::string(c.key) == patientKey)
            EXPECT_EQ(locks, QStringList()) << "no lock file anywhere else";
        else
            EXPECT_EQ(locks, QStringList{patients + "/" + fovelan::RepositoryInUse::lockName()});
        QStringList elsewhere = lockFilesUnder(QDir::homePath());
        const auto inCaseRoot = [&caseRoot](const QString& lock) { return lock.startsWith(caseRoot.path() + "/"); };
        elsewhere.erase(std::remove_if(elsewhere.begin(), elsewhere.end(), inCaseRoot), elsewhere.end());
        EXPECT_EQ(elsewhere, QStringList()) << "none anywhere else in the home";

        application.reset();
        settings.clear();
        boxes.clear();
        GuiTestSession::clearUserLogs();
    }
}

TEST_F(RepositoryFoldersAtStart, AFolderAboveWithoutWritePermissionIsToldOnce)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "as root a folder's permissions do not stop mkdir; run as a plain user for this case";
    const QString locked = root.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
    const QString patients = locked + "/lab/Patients";
    name(patients, root.filePath("Configuration"), root.filePath("BinaryData"));

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
    const QString told = QString("Error: The folder '%1' of the patient repository, which the setting \"%2\" names, "
                                 "could not be made: Permission denied.\n\nNo other folder is used in its place. Make "
                                 "the folder, or name another one in the setting.")
                             .arg(patients, patientKey);
    EXPECT_EQ(boxes, QStringList{told});
    EXPECT_EQ(laterMessages(), "");
    EXPECT_EQ(krv::test::entriesOf(locked), QStringList());
    EXPECT_EQ(lockFilesUnder(root.path()), QStringList());
    EXPECT_EQ(krv::test::stateOf(dataFolder()), dataFolderBefore);
    application.reset();
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0700), 0);
}

} // namespace
