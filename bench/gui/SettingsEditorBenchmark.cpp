// Opening the settings editor over a settings file with one group of many
// keys, as a damaged or hostile file brings: reading the file, and filling
// and showing the editor's tree over the read store.

#include "ResourceUse.h"

#include "Widgets/SettingsEditor.h"
#include "Widgets/SettingsEditorTreeKorvelGUIApps.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A settings file of count keys in the group "Probe", written as text:
// QSettings would take longer to write it than the editor to show it.
QString writeSettingsFile(const QTemporaryDir& folder, int count)
{
    const QString path = folder.filePath(QStringLiteral("many.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("[Probe]\n");
    QByteArray line;
    for (int i = 0; i < count; ++i) {
        line = "k" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
        file.write(line);
    }
    return path;
}

void readFile(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir folder;
    const QString path = writeSettingsFile(folder, count);
    for (auto _ : state) {
        QSettings store(path, QSettings::IniFormat);
        benchmark::DoNotOptimize(store.allKeys().size());
    }
    state.counters["keys"] = count;
}
BENCHMARK(readFile)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The editor as the application's dialog opens it: over a store that is
// read already, without the system-wide keys, filled, shown and painted
// once.
void openEditor(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir folder;
    const QString path = writeSettingsFile(folder, count);
    QSettings store(path, QSettings::IniFormat);
    benchmark::DoNotOptimize(store.allKeys().size());
    long long memory = 0;
    int items = 0;
    for (auto _ : state) {
        const krv::bench::PeakMemory peak;
        {
            krv::SettingsEditorTreeKorvelGUIApps tree(&store, nullptr);
            tree.showSystemKeys(false);
            tree.resize(800, 600);
            tree.show();
            benchmark::DoNotOptimize(tree.grab());
            const auto* editor = tree.findChild<krv::SettingsEditor*>();
            items = editor->topLevelItemCount() > 0 ? editor->topLevelItem(0)->childCount() : 0;
        }
        memory = peak.rise();
    }
    state.counters["keys"] = count;
    state.counters["items"] = items;
    state.counters["peak MiB"] = double(memory) / (1 << 20);
}
BENCHMARK(openEditor)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(300000)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // The editor is measured without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
