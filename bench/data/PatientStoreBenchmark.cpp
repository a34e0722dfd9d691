// Storing the open patient, as each change of row in the patient manager and
// quitting do: a patient of about 6 MB (scans naming their B-scan images,
// segmentation records) stored after a change, which writes its file, and
// stored as it was, which must write nothing and should cost less than the
// write it saves.

#include "PrivateRepository.h"

#include "Base/URI.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "FileIO.h"
#include "IO/DataIOManager.h"
#include "XMLDataTreeIO.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <random>

namespace {

constexpr int studies = 4;
constexpr int scansPerStudy = 2;
// A 49-B-scan volume's boundaries and mask, base64-encoded, are about as
// long.
constexpr int recordCharacters = 750 * 1000;

QString base64Text(std::mt19937& random, int characters)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uniform_int_distribution<int> pick(0, 63);
    QString text(characters, Qt::Uninitialized);
    for (QChar& c : text)
        c = QLatin1Char(alphabet[pick(random)]);
    return text;
}

// Each study holds scans that name their export and B-scan images, and a
// segmentation record of each scan.
DataPointer<Patient> generatedPatient()
{
    std::mt19937 random(2024);
    DataPointer<Patient> patient(new Patient);
    patient->setName(QStringLiteral("Doe^Jane"));
    patient->setCisId(QStringLiteral("000123456"));
    patient->setSex(Patient::Female);
    patient->setBirthDate(QDate(1950, 3, 4));
    for (int s = 0; s < studies; ++s) {
        auto* study = new Study;
        study->setId(QStringLiteral("Study_%1").arg(s));
        patient->addStudy(study, true);
        for (int n = 0; n < scansPerStudy; ++n) {
            auto* scan = new KeyValueData(QStringLiteral("Scan_%1").arg(n));
            const QString folder = QStringLiteral("/binary/HRA_XML_%1_%2/").arg(s).arg(n);
            scan->setUri(QStringLiteral("OCTScanURI"),
                         krv::URI(QStringLiteral("file++hra:") + folder + QStringLiteral("export.xml?seriesId=1")));
            for (int i = 0; i < 49; ++i)
                scan->setUri(QStringLiteral("SliceImage%1").arg(i),
                             krv::URI::createFileURI(QStringLiteral("dummy"), folder + QStringLiteral("%1.tif").arg(i)));
            study->addData(scan, QString(), true);
            auto* record = new KeyValueData(QStringLiteral("Segment_%1").arg(n));
            record->setValue(QStringLiteral("Data"), base64Text(random, recordCharacters));
            study->addData(record, QString(), true);
        }
    }
    return patient;
}

QString pathOf(const DataPointer<Patient>& patient)
{
    return patient->location().path(QUrl::FullyDecoded);
}

DataPointer<Patient> storedPatient(benchmark::State& state)
{
    DataPointer<Patient> patient = generatedPatient();
    if (DataIOManager::storePatient(patient) != CaError::nullError) {
        std::cerr << "The generated patient could not be stored." << std::endl;
        std::exit(1);
    }
    state.counters["fileMB"] = double(QFileInfo(pathOf(patient)).size()) / 1e6;
    return patient;
}

// A change of the patient's own entries: the whole file is written.
void storeChangedPatient(benchmark::State& state)
{
    const DataPointer<Patient> patient = storedPatient(state);
    bool other = false;
    for (auto _ : state) {
        other = !other;
        patient->setName(other ? QStringLiteral("Doe^Janet") : QStringLiteral("Doe^Jane"));
        if (DataIOManager::storePatient(patient) != CaError::nullError)
            state.SkipWithError("The changed patient could not be stored.");
    }
    DataIOManager::removePatient(patient);
}
BENCHMARK(storeChangedPatient)->Unit(benchmark::kMillisecond);

// Let go of as it was: nothing is written.
void storeUnchangedPatient(benchmark::State& state)
{
    const DataPointer<Patient> patient = storedPatient(state);
    const QString path = pathOf(patient);
    const QFileInfo before(path);
    for (auto _ : state) {
        if (DataIOManager::storePatient(patient) != CaError::nullError)
            state.SkipWithError("The unchanged patient could not be stored.");
    }
    QFileInfo after(path);
    after.refresh();
    if (after.lastModified() != before.lastModified() || after.size() != before.size())
        state.SkipWithError("The unchanged patient was written.");
    DataIOManager::removePatient(patient);
}
BENCHMARK(storeUnchangedPatient)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    krv::bench::usePrivateHome(home.path());
    QCoreApplication app(argc, argv);
    createFileIOFactory();
    createXMLDataTreeIOFactory();
    krv::bench::useRepositoriesIn(home.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
