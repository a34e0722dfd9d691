// The parse of an export XML (OCTDecoderHeidelbergXML::parseDocument, which
// every reader of an export goes through) on the costliest files the guard
// admits, each at one of its limits, next to a device's own export (the
// shared sample as it is, and grown to the size limit) and to the attacks the
// guard refuses: the wall time and the rise of the resident memory while one
// file is decoded, judged and parsed ("admitted" 1) or refused (0); then the
// judgement alone.

#include "HostileXmlFiles.h"
#include "QuietStdout.h"
#include "ResourceUse.h"
#include "ScaledDeviceExport.h"
#include "data/ExportXmlFile.h"
#include "data/OCTDecoderHeidelbergXML.h"

#include <QDomDocument>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

namespace {

using krv::oct::ExportXmlFile;

constexpr int maximumSize = int(ExportXmlFile::maximumSize);
constexpr int nameLength = ExportXmlFile::maximumNameLength;

// The down-scaled export of a device; empty when the shared data is not
// beside the checkout.
QByteArray deviceSample()
{
    QFile file(QStringLiteral(KRV_DEVICE_EXPORT_SAMPLE "/test_dummy.xml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The device's export grown to the size limit with B-scans of 512 A-scans
// (some 930 of them, 167,000 nodes).
QByteArray deviceExportAtTheSizeLimit()
{
    const QByteArray sample = deviceSample();
    return sample.isEmpty() ? sample : krv::test::scaledDeviceExport(sample, 512, maximumSize);
}

// A name of length characters, told apart from its neighbours by its end
// only, where comparing them costs most.
QByteArray nameOf(int length, int index)
{
    const QByteArray number = QByteArray::number(index);
    return QByteArray(std::max(1, length - number.size()), 'n') + number;
}

// An element of as many attributes as one may have, each named as long as
// allowed, their values valueLength characters long.
QByteArray elementOfMostAttributes(int valueLength)
{
    QByteArray element("<a");
    for (int i = 0; i < ExportXmlFile::maximumAttributes; ++i)
        element += ' ' + nameOf(nameLength, i) + "=\"" + QByteArray(valueLength, 'v') + '"';
    return element + "/>\n";
}

constexpr int elementsOfMostAttributes = (ExportXmlFile::maximumNodes - 1) / (ExportXmlFile::maximumAttributes + 1);

// Elements of as many attributes as one may have, named as long as allowed,
// up to the node limit.
QByteArray mostAttributes()
{
    return "<r>\n" + elementOfMostAttributes(0).repeated(elementsOfMostAttributes) + "</r>\n";
}

// The same, their values sharing the size limit.
QByteArray mostAttributesSharingTheSizeLimit()
{
    const int markup = elementOfMostAttributes(0).size() * elementsOfMostAttributes + 16;
    const int valueLength = (maximumSize - markup) / (elementsOfMostAttributes * ExportXmlFile::maximumAttributes);
    return "<r>\n" + elementOfMostAttributes(valueLength).repeated(elementsOfMostAttributes) + "</r>\n";
}

// As many elements as admitted, named as long as allowed.
QByteArray mostElementsOfLongestNames()
{
    return krv::test::manyNodesXml("<" + nameOf(nameLength, 0) + "/>", ExportXmlFile::maximumNodes);
}

// As many nodes as admitted, half of them elements named as long as allowed,
// half texts that share the size limit.
QByteArray mostNodesSharingTheSizeLimit()
{
    const int elements = (ExportXmlFile::maximumNodes - 1) / 2;
    const QByteArray tag = "<" + nameOf(nameLength, 0) + "/>";
    const QByteArray element = tag + QByteArray((maximumSize - 16) / elements - tag.size() - 1, 'x') + "\n";
    return "<r>\n" + element.repeated(elements) + "</r>\n";
}

// As many comments and processing instructions as admitted, sharing the size
// limit.
QByteArray mostCommentsAndInstructionsSharingTheSizeLimit()
{
    const int pairs = (ExportXmlFile::maximumNodes - 1) / 2;
    const QByteArray content((maximumSize - 16) / pairs / 2 - 8, 'c');
    return "<r>\n" + ("<!--" + content + "-->\n<?p " + content + "?>\n").repeated(pairs) + "</r>\n";
}

// Texts as long as one may be, up to the size limit.
QByteArray longestTexts()
{
    const QByteArray element = "<a>" + QByteArray(ExportXmlFile::maximumValueLength, 'x') + "</a>\n";
    return "<r>\n" + element.repeated((maximumSize - 16) / element.size()) + "</r>\n";
}

// Attribute values as long as one may be, up to the size limit.
QByteArray longestAttributeValues()
{
    const QByteArray element = "<a v=\"" + QByteArray(ExportXmlFile::maximumValueLength, 'x') + "\"/>\n";
    return "<r>\n" + element.repeated((maximumSize - 16) / element.size()) + "</r>\n";
}

// What the guard admitted before names were bounded: elements, or elements
// of 63 attributes, named by 160 characters up to the size limit, and one
// element named by all of it.
QByteArray elementsOf160CharacterNames()
{
    return krv::test::manyNodesXml("<" + nameOf(160, 0) + "/>", 190000);
}

QByteArray attributesOf160CharacterNames()
{
    QByteArray element("<a");
    for (int i = 0; i < 63; ++i)
        element += ' ' + nameOf(160, i) + "=\"\"";
    return "<r>\n" + (element + "/>\n").repeated(3000) + "</r>\n";
}

QByteArray elementNamedByTheSizeLimit()
{
    return "<" + QByteArray(maximumSize - 4, 'n') + "/>\n";
}

using krv::bench::QuietStdout;

void parse(benchmark::State& state, const std::function<QByteArray()>& make)
{
    const QByteArray bytes = make();
    if (bytes.isEmpty()) {
        state.SkipWithError("The device export sample is not beside the checkout (" KRV_DEVICE_EXPORT_SAMPLE ").");
        return;
    }
    QuietStdout quiet;
    long long peak = 0;
    bool admitted = false;
    for (auto _ : state) {
        const krv::bench::PeakMemory memory;
        {
            QDomDocument document;
            admitted = OCTDecoderHeidelbergXML::parseDocument(bytes, document);
            benchmark::DoNotOptimize(document);
        }
        peak = std::max(peak, memory.rise());
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
    state.counters["peakMB"] = double(peak) / 1e6;
    state.counters["admitted"] = admitted ? 1 : 0;
}

// The judgement alone, on the text as decoded: what the guard adds to
// every parse.
void judge(benchmark::State& state, const std::function<QByteArray()>& make)
{
    const QString text = QString::fromUtf8(make());
    if (text.isEmpty()) {
        state.SkipWithError("The device export sample is not beside the checkout (" KRV_DEVICE_EXPORT_SAMPLE ").");
        return;
    }
    QString problem;
    for (auto _ : state) {
        problem = ExportXmlFile::structureProblem(text);
        benchmark::DoNotOptimize(problem);
    }
    state.counters["admitted"] = problem.isEmpty() ? 1 : 0;
}

void parseEach(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Unit(benchmark::kMillisecond)->Iterations(3);
}

// A device's export as it is, and grown as large as admitted.
BENCHMARK_CAPTURE(parse, deviceExportSample, deviceSample)->Apply(parseEach);
BENCHMARK_CAPTURE(parse, deviceExportAtTheSizeLimit, deviceExportAtTheSizeLimit)->Apply(parseEach);
// Admitted, each at a limit.
BENCHMARK_CAPTURE(parse, deepest, [] { return krv::test::deepXml(ExportXmlFile::maximumDepth); })->Apply(parseEach);
BENCHMARK_CAPTURE(parse, mostElementsOfLongestNames, mostElementsOfLongestNames)->Apply(parseEach);
BENCHMARK_CAPTURE(parse, mostAttributesOfLongestNames, mostAttributes)->Apply(parseEach);
BENCHMARK_CAPTURE(parse, longestTextsUpToTheSizeLimit, longestTexts)->Apply(parseEach);
BENCHMARK_CAPTURE(parse, longestAttributeValuesUpToTheSizeLimit, longestAttributeValues)->Apply(parseEach);
BENCHMARK_CAPTURE(parse, mostNodesSharingTheSizeLimit, mostNodesSharingTheSizeLimit)->Apply(parseEach);
BENCHMARK_CAPTURE(parse, mostAttributesSharingTheSizeLimit, mostAttributesSharingTheSizeLimit)->Apply(parseEach);
BENCHMARK_CAPTURE(parse, mostCommentsAndInstructionsSharingTheSizeLimit,
                  mostCommentsAndInstructionsSharingTheSizeLimit)
    ->Apply(parseEach);
// Refused: the attacks.
BENCHMARK_CAPTURE(parse, nested30000LevelsDeep, [] { return krv::test::deepXml(30000); })->Apply(parseEach);
BENCHMARK_CAPTURE(parse, emptyElementsUpToTheSizeLimit, [] {
    return krv::test::manyElementsXml(maximumSize / 5);
})->Apply(parseEach);
BENCHMARK_CAPTURE(parse, attributes400000OnOneElement, [] {
    return krv::test::manyAttributesXml(400000);
})->Apply(parseEach);
BENCHMARK_CAPTURE(parse, elementsOf160CharacterNames, elementsOf160CharacterNames)->Apply(parseEach);
BENCHMARK_CAPTURE(parse, attributesOf160CharacterNames, attributesOf160CharacterNames)->Apply(parseEach);
BENCHMARK_CAPTURE(parse, elementNamedByTheSizeLimit, elementNamedByTheSizeLimit)->Apply(parseEach);
// What the judgement costs.
BENCHMARK_CAPTURE(judge, deviceExportAtTheSizeLimit, deviceExportAtTheSizeLimit)->Apply(parseEach);
BENCHMARK_CAPTURE(judge, emptyElementsUpToTheSizeLimit, [] {
    return krv::test::manyElementsXml(maximumSize / 5);
})->Apply(parseEach);

} // namespace
