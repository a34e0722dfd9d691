// Opening the settings editor over a settings file of many keys, as a
// damaged or hostile file brings, in one group or in many: reading the file,
// and filling and showing the editor's tree over the read store, which
// shows at most its bound of keys and groups together. And the check that
// the program's settings file is read through, over the largest file it
// reads.

#include "ResourceUse.h"

#include "Base/SettingsFileCheck.h"
#include "Base/SettingsText.h"
#include "Widgets/SettingsEditor.h"
#include "Widgets/SettingsEditorTreeKorvelGUIApps.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A settings file of groups groups ("g0", "g1", ...) of count keys each,
// written as text: QSettings would take longer to write it than the editor
// to show it.
QString writeSettingsFile(const QTemporaryDir& folder, int groups, int count)
{
    const QString path = folder.filePath(QStringLiteral("many.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray line;
    for (int group = 0; group < groups; ++group) {
        file.write("[g" + QByteArray::number(group) + "]\n");
        for (int i = 0; i < count; ++i) {
            line = "k" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
            file.write(line);
        }
    }
    return path;
}

int itemCount(const QTreeWidget& tree)
{
    int count = 0;
    for (QTreeWidgetItemIterator item(const_cast<QTreeWidget*>(&tree)); *item; ++item)
        ++count;
    return count;
}

void readFile(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir folder;
    const QString path = writeSettingsFile(folder, 1, count);
    for (auto _ : state) {
        QSettings store(path, QSettings::IniFormat);
        benchmark::DoNotOptimize(store.allKeys().size());
    }
    state.counters["keys"] = count;
}
BENCHMARK(readFile)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A settings file as large as the program reads
// (SettingsFileCheck::largestFile), of short keys: the costliest one.
QString writeFileAtTheBound(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("bound.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray text = "[g]\n";
    for (int i = 0; text.size() < krv::SettingsFileCheck::largestFile - 32; ++i)
        text += "k" + QByteArray::number(i) + "=" + QByteArray::number(i % 10) + "\n";
    file.write(text);
    return path;
}

// Every read of the program's settings file, at the start and before each
// write, goes through the check; a write then makes the file's text anew.
// Argument: 0 the check alone, 1 the check and the text of what it read.
void checkFileAtTheBound(benchmark::State& state)
{
    const bool compose = state.range(0) == 1;
    QTemporaryDir folder;
    const QString path = writeFileAtTheBound(folder);
    long long memory = 0;
    int keys = 0;
    for (auto _ : state) {
        const krv::bench::PeakMemory peak;
        {
            const krv::SettingsFileCheck check(path, krv::SettingsFileCheck::Aside::Leave);
            keys = check.values().size();
            QByteArray text;
            QString problem;
            if (compose && !krv::composeSettingsText(check.values(), &text, &problem))
                state.SkipWithError(problem.toLocal8Bit().constData());
        }
        memory = peak.rise();
    }
    state.counters["keys"] = keys;
    state.counters["bytes"] = double(QFileInfo(path).size());
    state.counters["peak MiB"] = double(memory) / (1 << 20);
}
BENCHMARK(checkFileAtTheBound)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The editor as the application's dialog opens it: over a store that is
// read already, without the system-wide keys, filled, shown and painted
// once. Arguments: groups, keys in each.
void openEditor(benchmark::State& state)
{
    const int groups = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    QTemporaryDir folder;
    const QString path = writeSettingsFile(folder, groups, count);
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
            items = itemCount(*tree.findChild<krv::SettingsEditor*>());
        }
        memory = peak.rise();
    }
    state.counters["keys"] = double(groups) * count;
    state.counters["items"] = items;
    state.counters["peak MiB"] = double(memory) / (1 << 20);
}
BENCHMARK(openEditor)
    ->Args({1, 10000})
    ->Args({1, 100000})
    ->Args({1, 1000000})
    ->Args({1, 3000000})
    ->Args({100, 10000})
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
