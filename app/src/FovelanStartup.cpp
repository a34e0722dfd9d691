#include "FovelanStartup.h"

#include "HeldCopies.h"
#include "OCTAutoSegmentationModule.h"
#include "OCTBatchProcessModule.h"
#include "OCTDataHolder.h"
#include "OCTHelpModule.h"
#include "OCTManualSegmentationModule.h"
#include "OCTMeasurementModule.h"
#include "QtPMModule.h"
#include "RepositoryInUse.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtModuleTabSelector.h"
#include "DataUtils/DataFactory.h"
#include "DataUtils/ItemWords.h"
#include "FileIO.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolders.h"
#include "XMLDataTreeIO.h"
#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"
#include "layerSeg/SegMemory.h"
#include "view/OCTScanLoadingWidgetDataFactoryRegistration.h"

#include <QCoreApplication>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <iostream>

// Outside any namespace, where the resources' init functions are declared.
// The program's code lies in static libraries: without these references the
// linker would leave the bundles out.
static int registerProgramResources()
{
    // The help pages and the program's icons.
    Q_INIT_RESOURCE(fovelan);
    // The prior model of layer distances of the segmentation.
    Q_INIT_RESOURCE(layerDistribution);
    return 1;
}

namespace {

// Before main, as soon as the program is loaded: the decoder of the device
// export, the OCT scan and its segmentation enter their registries once
// (the flags they share with their create functions keep main's calls from
// doing it again), and the resource bundles are registered. The segmentation
// item is registered nowhere else: stored segmentations could not be read
// back without it. The loading widget registers itself where it is built.
[[maybe_unused]] const int registeredAtLoad = [] {
    createOCTDecoderHeidelbergXMLFactory();
    createOCTScanFactory();
    createOCTScanSegmentationFactory();
    return registerProgramResources();
}();

const QString programName = QStringLiteral("Fovelan");
const QString iconPath = QStringLiteral(":/icon/iconFovelan48.png");

void registerFactories()
{
    createOCTDecoderHeidelbergXMLFactory();
    createFileIOFactory();
    createXMLDataTreeIOFactory();
    createOCTScanFactory();
    createOCTScanLoadingWidgetFactory();
    // Offered for creation by loading (type 2) in the patient manager.
    linkDataToWidget("OCTScan", "OCTScanLoadingWidget", "OCT Image", 2, "");
    // What a box names when another program's store makes them lost: the
    // words of the OCT tabs.
    ItemWords::name(OCTScan::classId().toQString(), QStringLiteral("scan"));
    ItemWords::name(krv::oct::OCTScanSegmentation::classId().toQString(), QStringLiteral("segmentation"),
                    QStringLiteral("its layers and any corrections made by hand"));
}

// Qt's own list stays in front: the B-scans of an export are TIFF files, read
// through the toolkit's image-format plug-ins where the toolkit installed
// them. The program's folder comes after it for what a deployment ships
// beside the executable.
void addPluginFolder()
{
    QStringList paths = QCoreApplication::libraryPaths();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
    if (!paths.contains(folder))
        paths.append(folder);
    QCoreApplication::setLibraryPaths(paths);
}

void printLibraryPaths(std::ostream& trace)
{
    trace << "====================configured plugin lib paths:==========================\n";
    for (const QString& path : QCoreApplication::libraryPaths())
        trace << path.toLocal8Bit().constData() << '\n';
    trace << "==========================================================================\n";
}

// The holder the OCT tabs share. As a child of the application object it is
// deleted after the modules, which the application object deletes first,
// rather than left for the end of the process.
class SharedHolder : public QObject
{
public:
    explicit SharedHolder(QObject* parent) : QObject(parent) {}

    krv::oct::OCTDataHolder holder;
};

// The modules in tab order; the first one added is active at once. The
// patient manager comes first; then one holder of the current scan and
// segmentation, shared by the automatic-segmentation, manual-segmentation and
// measurement modules that follow; then batch processing; help is last.
void addModules(AppBase& application)
{
    application.addModule(new QtPMModule);
    krv::oct::OCTDataHolder* const holder = &(new SharedHolder(&application))->holder;
    application.addModule(new krv::oct::OCTAutoSegmentationModule(holder, QStringLiteral("OCT Auto-Segmentation")));
    application.addModule(new krv::oct::OCTManualSegmentationModule(holder, QStringLiteral("OCT Manual Segmentation")));
    application.addModule(new krv::oct::OCTMeasurementModule(holder, QStringLiteral("OCT Measurement")));
    application.addModule(new krv::oct::OCTBatchProcessModule(QStringLiteral("OCT Batch Processing")));
    application.addModule(new krv::oct::OCTHelpModule(QStringLiteral("OCT Help")));
}

} // namespace

namespace fovelan {

std::unique_ptr<AppBase> startUp(int& argc, char** argv, std::ostream& trace)
{
    registerFactories();
    auto application = std::make_unique<AppBase>(argc, argv, nullptr, false, false);
    addPluginFolder();
    printLibraryPaths(trace);
    application->setApplicationIdentification(programName, QIcon(iconPath), programName);
    trace << "done setting icon" << std::endl;
    // A repository folder that the settings name is there before its lock
    // is taken in it and before the modules read it; one that cannot be
    // made is told here, once.
    krv::RepositoryFolders::makeRepositoryFolders();
    // Before the modules: the patient manager's start tidies the
    // repository.
    if (!RepositoryInUse::claim(*application))
        return nullptr;
    // Above the module area, with the screenshot, configuration-editor and
    // quit tools; the application configuration is not used.
    application->setModuleSelector(new QtModuleTabSelector(QtModuleSelector::Top, true, false, true, true));
    addModules(*application);
    return application;
}

int runProgram(int& argc, char** argv, const StartUp& start, std::ostream& errors)
{
    std::unique_ptr<AppBase> application;
    try {
        application = start(argc, argv);
    } catch (const std::exception& failure) {
        errors << "Fovelan could not start: " << failure.what() << std::endl;
        return 1;
    } catch (...) {
        errors << "Fovelan could not start: unknown error." << std::endl;
        return 1;
    }
    // The user chose not to start beside another program.
    if (!application)
        return 0;
    const int result = application->run();
    // The quit stored or let go of every patient: what Add Data copied for
    // them ends now, and a clean quit leaves no staging behind.
    HeldCopies::endAll();
    application.reset();
    return result;
}

int runProgram(int& argc, char** argv)
{
    krv::oct::keepFreedMemoryForReuse();
    const StartUp start = [](int& count, char** arguments) { return startUp(count, arguments, std::cout); };
    return runProgram(argc, argv, start, std::cerr);
}

} // namespace fovelan
