// The patient manager's table over a repository of 1,000 patients: filling
// it when the patient manager is shown, and the comparison with the
// repository that each tick of its refresh timer runs in the GUI thread;
// removing a patient, which reads every other patient to keep the files
// they name; and reading and storing one patient of growing size, with the
// comparison of its file that guards every store.

#include "PatientFiles.h"
#include "QtPatientModel.h"

#include "PrivateRepository.h"

#include "Base/URI.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "FileIO.h"
#include "IO/DataIOManager.h"
#include "XMLDataTreeIO.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

namespace {

constexpr int patientCount = 1000;

// A patient as the OCT workflow leaves it: one study with a scan of 49
// B-scan images and its export file.
DataPointer<Patient> generatedPatient(int number)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName(QStringLiteral("Patient^%1").arg(number));
    patient->setCisId(QStringLiteral("%1").arg(number * 7919 % 1000003, 9, 10, QLatin1Char('0')));
    patient->setSex(number % 2 ? Patient::Female : Patient::Male);
    patient->setBirthDate(QDate(1930, 1, 1).addDays(number * 37 % 30000));
    auto* study = new Study;
    study->setId(QStringLiteral("Study_0"));
    patient->addStudy(study, true);
    auto* scan = new KeyValueData(QStringLiteral("Scan"));
    const QString folder = QStringLiteral("/binary/HRA_XML_%1/").arg(number);
    scan->setUri(QStringLiteral("OCTScanURI"),
                 krv::URI(QStringLiteral("file++hra:") + folder + QStringLiteral("export.xml?seriesId=1")));
    for (int i = 0; i < 49; ++i)
        scan->setUri(QStringLiteral("SliceImage%1").arg(i),
                     krv::URI::createFileURI(QStringLiteral("dummy"), folder + QStringLiteral("%1.tif").arg(i)));
    study->addData(scan, QString(), true);
    return patient;
}

void fillRepository()
{
    for (int number = 0; number < patientCount; ++number) {
        if (DataIOManager::storePatient(generatedPatient(number)) != CaError::nullError) {
            std::cerr << "A generated patient could not be stored." << std::endl;
            std::exit(1);
        }
    }
}

void fillTable(benchmark::State& state)
{
    for (auto _ : state) {
        QtPatientModel model;
        if (model.rowCount() != patientCount)
            state.SkipWithError("The table does not show every patient.");
        benchmark::DoNotOptimize(model.index(patientCount - 1, 2).data());
    }
    state.counters["patients"] = patientCount;
}
BENCHMARK(fillTable)->Unit(benchmark::kMillisecond);

void checkUnchangedRepository(benchmark::State& state)
{
    QtPatientModel model;
    model.setActive(true);
    int readings = 0;
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&readings] { ++readings; });
    for (auto _ : state)
        model.checkUpdate();
    if (readings != 0)
        state.SkipWithError("An unchanged repository was read again.");
}
BENCHMARK(checkUnchangedRepository)->Unit(benchmark::kMillisecond);

void listRepository(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<krv::URI> uris;
        DataIOManager::patientList(uris);
        benchmark::DoNotOptimize(uris.size());
    }
}
BENCHMARK(listRepository)->Unit(benchmark::kMillisecond);

void sortByName(benchmark::State& state)
{
    QtPatientModel model;
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        model.sort(2, order);
    }
}
BENCHMARK(sortByName)->Unit(benchmark::kMillisecond);

void removePatient(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const DataPointer<Patient> patient = generatedPatient(patientCount);
        if (DataIOManager::storePatient(patient) != CaError::nullError)
            state.SkipWithError("The patient to remove could not be stored.");
        state.ResumeTiming();
        if (!PatientFiles::remove(patient))
            state.SkipWithError("The patient could not be removed.");
    }
    state.counters["patients"] = patientCount;
}
BENCHMARK(removePatient)->Unit(benchmark::kMillisecond);

// A patient whose study holds an item of that many characters, as a
// segmentation's record is; stored.
DataPointer<Patient> storedPatientOfSize(int characters)
{
    DataPointer<Patient> patient = generatedPatient(patientCount + 1);
    auto* record = new KeyValueData(QStringLiteral("Segment_1"));
    record->setValue(QStringLiteral("Data"), QString(characters, QLatin1Char('A')));
    patient->getStudy(QStringLiteral("Study_0"))->addData(record, QString(), true);
    if (DataIOManager::storePatient(patient) != CaError::nullError)
        std::exit(1);
    return patient;
}

// Reading a patient, which also keeps what identifies its file (its bytes
// hashed) and its items as read.
void loadPatient(benchmark::State& state)
{
    const DataPointer<Patient> stored = storedPatientOfSize(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DataPointer<Patient> patient;
        if (DataIOManager::loadPatient(stored->location(), patient) != CaError::nullError)
            state.SkipWithError("The patient could not be read.");
    }
    DataIOManager::removePatient(stored);
}
BENCHMARK(loadPatient)->Arg(1000)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// Storing it again: under the lock of its file, compared with the file as
// last written, then written and identified again.
void storePatient(benchmark::State& state)
{
    const DataPointer<Patient> stored = storedPatientOfSize(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (DataIOManager::storePatient(stored) != CaError::nullError)
            state.SkipWithError("The patient could not be stored.");
    }
    DataIOManager::removePatient(stored);
}
BENCHMARK(storePatient)->Arg(1000)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// Whether another program changed the file: one stat while nobody did; the
// bytes are read only when the file was written anew (here with the same
// bytes, so that every round reads them).
void compareWithTheFile(benchmark::State& state)
{
    const DataPointer<Patient> stored = storedPatientOfSize(8 << 20);
    const bool writtenAnew = state.range(0) != 0;
    const krv::FileIdentity read = stored->storedFile();
    for (auto _ : state) {
        if (writtenAnew) {
            state.PauseTiming();
            DataPointer<Patient> copy;
            DataIOManager::loadPatient(stored->location(), copy);
            DataIOManager::store(copy.get());
            stored->setStored(read, krv::ItemDigests());
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(DataIOManager::storedFileState(stored.get()));
    }
    DataIOManager::removePatient(stored);
}
BENCHMARK(compareWithTheFile)->ArgName("writtenAnew")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    krv::bench::usePrivateHome(home.path());
    QCoreApplication app(argc, argv);
    createFileIOFactory();
    createXMLDataTreeIOFactory();
    krv::bench::useRepositoriesIn(home.path());
    fillRepository();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
