// The parse of an export XML (OCTDecoderHeidelbergXML::parseDocument, which
// every reader of an export goes through) on the costliest files the guard
// admits, each at one of its limits, next to a device's export as large as
// the size limit admits and to the attacks the guard refuses: the wall time
// and the rise of the resident memory while one file is decoded, judged and
// parsed ("admitted" 1) or refused (0); then the judgement alone.

#include "HostileXmlFiles.h"
#include "QuietStdout.h"
#include "ResourceUse.h"
#include "data/ExportXmlFile.h"
#include "data/OCTDecoderHeidelbergXML.h"

#include <QCoreApplication>
#include <QDomDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <sstream>

namespace {

using krv::oct::ExportXmlFile;

constexpr int maximumSize = int(ExportXmlFile::maximumSize);

// One image element of a B-scan as a device writes it, with its ten
// segmentation lines of aScans values each: about 170 nodes.
QByteArray deviceImage(int index, int aScans)
{
    QByteArray values;
    for (int i = 0; i < aScans; ++i)
        values += (i % 7 == 0 ? "3e+038 " : "291.4 ");
    QByteArray lines;
    for (const char* name : {"ILM", "BM", "RNFL", "GCL", "IPL", "INL", "OPL", "ONL", "ELM", "PR1"}) {
        lines += QByteArray("<SegLine>\n<Name>") + name + "</Name>\n<Enabled>true</Enabled>\n<Manual>false</Manual>\n"
                 + "<Array n=\"" + QByteArray::number(aScans) + "\" type=\"real\">" + values.trimmed()
                 + "</Array>\n</SegLine>\n";
    }
    const QByteArray number = QByteArray::number(index);
    return "<Image>\n<ID>" + number + "</ID>\n<ImageNumber>" + number
           + "</ImageNumber>\n<Laterality>R</Laterality>\n<ImageType>\n<Type>OCT</Type>\n</ImageType>\n"
             "<AcquisitionTime>\n<Time>\n<Hour>9</Hour>\n<Minute>41</Minute>\n<Second>12.53</Second>\n</Time>\n"
             "</AcquisitionTime>\n<OphthalmicAcquisitionContext>\n<Width>512</Width>\n<Height>496</Height>\n"
             "<ScaleX>0.0113</ScaleX>\n<ScaleY>0.0039</ScaleY>\n<NumAve>16</NumAve>\n<ImageQuality>31.2</ImageQuality>\n"
             "<Start>\n<Coord>\n<X>1.5</X>\n<Y>2.0</Y>\n</Coord>\n</Start>\n<End>\n<Coord>\n<X>7.3</X>\n<Y>2.0</Y>\n"
             "</Coord>\n</End>\n</OphthalmicAcquisitionContext>\n<ImageData>\n<ExamURL>C:\\Exports\\B"
           + number + ".tif</ExamURL>\n</ImageData>\n<Segmentation>\n" + lines + "</Segmentation>\n</Image>\n";
}

// A device's export of images of 512 A-scans, as large as the size limit
// admits (about 1,000 images and 170,000 nodes).
QByteArray largestDeviceExport()
{
    const QByteArray head("<HEDX>\n<BODY>\n<Patient>\n<LastName>Doe</LastName>\n<Study>\n<Series>\n<ID>4711</ID>\n");
    const QByteArray tail("</Series>\n</Study>\n</Patient>\n</BODY>\n</HEDX>\n");
    QByteArray xml = head;
    for (int i = 0;; ++i) {
        const QByteArray image = deviceImage(i, 512);
        if (xml.size() + image.size() + tail.size() > maximumSize)
            break;
        xml += image;
    }
    return xml + tail;
}

// Elements of as many attributes as one may have, up to the node limit.
QByteArray mostAttributes()
{
    const int perElement = ExportXmlFile::maximumAttributes;
    QByteArray element("<a");
    for (int i = 0; i < perElement; ++i)
        element += " a" + QByteArray::number(i) + "=\"v\"";
    element += "/>\n";
    return "<r>\n" + element.repeated((ExportXmlFile::maximumNodes - 1) / (perElement + 1)) + "</r>\n";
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

// As many nodes as admitted, half of them texts that share the size limit.
QByteArray mostNodesAndCharacters()
{
    const int elements = (ExportXmlFile::maximumNodes - 1) / 2;
    const QByteArray element = "<a/>" + QByteArray((maximumSize - 16) / elements - 5, 'x') + "\n";
    return "<r>\n" + element.repeated(elements) + "</r>\n";
}

using krv::bench::QuietStdout;

void parse(benchmark::State& state, const std::function<QByteArray()>& make)
{
    const QByteArray bytes = make();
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

// A device's export as large as admitted.
BENCHMARK_CAPTURE(parse, deviceExportAtTheSizeLimit, largestDeviceExport)->Apply(parseEach);
// Admitted, each at a limit.
BENCHMARK_CAPTURE(parse, deepest, [] { return krv::test::deepXml(ExportXmlFile::maximumDepth); })->Apply(parseEach);
BENCHMARK_CAPTURE(parse, mostElements, [] {
    return krv::test::manyElementsXml(ExportXmlFile::maximumNodes);
})->Apply(parseEach);
BENCHMARK_CAPTURE(parse, mostAttributesPerElement, mostAttributes)->Apply(parseEach);
BENCHMARK_CAPTURE(parse, longestTextsUpToTheSizeLimit, longestTexts)->Apply(parseEach);
BENCHMARK_CAPTURE(parse, longestAttributeValuesUpToTheSizeLimit, longestAttributeValues)->Apply(parseEach);
BENCHMARK_CAPTURE(parse, mostNodesSharingTheSizeLimit, mostNodesAndCharacters)->Apply(parseEach);
// Refused: the attacks.
BENCHMARK_CAPTURE(parse, nested30000LevelsDeep, [] { return krv::test::deepXml(30000); })->Apply(parseEach);
BENCHMARK_CAPTURE(parse, emptyElementsUpToTheSizeLimit, [] {
    return krv::test::manyElementsXml(maximumSize / 5);
})->Apply(parseEach);
BENCHMARK_CAPTURE(parse, attributes400000OnOneElement, [] {
    return krv::test::manyAttributesXml(400000);
})->Apply(parseEach);
// What the judgement costs.
BENCHMARK_CAPTURE(judge, deviceExportAtTheSizeLimit, largestDeviceExport)->Apply(parseEach);
BENCHMARK_CAPTURE(judge, emptyElementsUpToTheSizeLimit, [] {
    return krv::test::manyElementsXml(maximumSize / 5);
})->Apply(parseEach);

} // namespace
