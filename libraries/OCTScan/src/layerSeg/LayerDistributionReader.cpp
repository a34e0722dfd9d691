/*
 * Turns an XML document of layer distance statistics into LayerDistributionData records and hands
 * them to the caller through two callbacks. Both public entry points end in readContent, which
 * parses the bytes and checks the root tag before readOutline takes over. readOutline announces
 * the number of distributions, converts them in parallel tasks and then passes them on one by one
 * in the calling thread. Lengths given in micrometres leave here as millimetres, and matrix rows
 * are stored in reverse document order. Errors go through fail, which does not return.
 */
#include "layerSeg/LayerDistributionReader.h"

#include "data/OCTCheck.h"
#include "layerSeg/SegThreads.h"
#include "layerSeg/XmlOutline.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QResource>
#include <QVector>

#include <algorithm>
#include <charconv>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

// Registration names the resource's init function, which lives in the
// global namespace; repeating it is harmless.
static void registerModelResource()
{
    Q_INIT_RESOURCE(layerDistribution);
}

namespace {

// Every failure raised here carries this name, whether the read began in readResource or in
// readDevice.
constexpr const char* kMethod = "krv::oct::LayerDistributionUtils::loadFromXML";
const char* const kResourcePath = ":/layerDistribution/distributionsXML.xml";

[[noreturn]] void fail(const QString& text)
{
    krv::oct::detail::failCheck(__FILE__, kMethod, text);
}

QString stringOf(std::string_view text)
{
    // A view need not end in a null character, so the length is passed along.
    return QString::fromUtf8(text.data(), int(text.size()));
}

QString textOf(const krv::oct::XmlOutline& outline, int parent, const char* tag, const char* child)
{
    return stringOf(outline.text(outline.first(outline.first(parent, QLatin1String(tag)), QLatin1String(child))));
}

int integerOf(const krv::oct::XmlOutline& outline, int parent, const char* tag, const char* child)
{
    // Text that is not a decimal integer gives 0 without an error. For a row dimension, the check
    // against the number of row elements then fails as soon as the matrix has any rows.
    return textOf(outline, parent, tag, child).toInt(nullptr, 10);
}

double numberOf(const krv::oct::XmlOutline& outline, int parent, const char* tag, const char* child)
{
    return textOf(outline, parent, tag, child).toDouble();
}

bool isPlainDecimal(const char* begin, const char* end)
{
    // Looks at the characters only, so "1-2" passes and the callers must also check where the
    // conversion stopped. Exponents, "inf" and "nan" are turned down here, although
    // std::from_chars would accept them.
    return begin != end
           && std::all_of(begin, end, [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; });
}

// The model's values are plain decimals. Those are converted from their
// characters directly, several times faster than through QString; both
// conversions round correctly, so the value is the same. Anything else is
// left to QString's conversion.
double valueOf(std::string_view value)
{
    if (isPlainDecimal(value.data(), value.data() + value.size())) {
        double number = 0.0;
        const std::from_chars_result result = std::from_chars(value.data(), value.data() + value.size(), number);
        // The conversion must have used the whole text: for "1-2" it stops after the 1, and the
        // text goes to QString instead.
        if (result.ec == std::errc() && result.ptr == value.data() + value.size())
            return number;
    }
    // Text that QString cannot convert, including an empty value, becomes 0.
    return stringOf(value).toDouble();
}

// A row's values, split at every single space: a doubled or trailing space
// makes an empty value, which the length checks catch. Each is converted as
// it is found, into room for all of them: grown value by value, the rows'
// copies took longer than converting their values. A plain decimal ends
// where its conversion stops, at a space or the row's end, so that most
// values need no search for their end.
template <typename Convert>
QVector<double> rowOf(std::string_view row, Convert convert)
{
    QVector<double> values;
    // One more value than there are spaces: "1 2  3" has three spaces and gives four values, the
    // third of them empty.
    values.reserve(int(std::count(row.begin(), row.end(), ' ')) + 1);
    const char* const end = row.data() + row.size();
    // The loop ends only when a value reaches the end of the row, so even an empty row yields one
    // value.
    for (const char* start = row.data();;) {
        double number = 0.0;
        const std::from_chars_result converted = std::from_chars(start, end, number);
        const char* stop = converted.ptr;
        // Falls back when nothing could be converted, when the number stops inside a word as in
        // "1.5mm", or when it used characters such as the exponent in "1e-3". The word is then cut
        // at the next space and converted as a whole.
        if (converted.ec != std::errc() || (stop != end && *stop != ' ')
            || !isPlainDecimal(start, stop)) {
            stop = std::find(start, end, ' ');
            number = valueOf(std::string_view(start, std::size_t(stop - start)));
        }
        values.append(convert(number));
        if (stop == end)
            return values;
        // After a trailing space start equals end, and the next pass adds an empty value: "4 5 "
        // gives three values.
        start = stop + 1;
    }
}

QVector<double> meansOf(std::string_view row)
{
    // Micrometres to millimetres: 250 becomes 0.25.
    return rowOf(row, [](double value) { return value / 1000.0; });
}

// Each value is three standard deviations in micrometres.
QVector<double> variancesOf(std::string_view row)
{
    // A value of 30 is a deviation of 10 micrometres, whose square of 100 becomes 0.0001 square
    // millimetres.
    return rowOf(row, [](double value) {
        const double deviation = value / 3.0;
        return deviation * deviation / 1000000.0;
    });
}

// Converts one Distribution element. It touches nothing but the outline and its own result, so
// that several calls can run side by side, and it throws through fail when the matrix sizes
// disagree.
krv::oct::LayerDistributionData distributionOf(const krv::oct::XmlOutline& outline, int element, int foveaX, int foveaY)
{
    krv::oct::LayerDistributionData data;
    data.topLayerName = stringOf(outline.text(outline.first(element, QLatin1String("Top_Layer_Name"))));
    data.bottomLayerName = stringOf(outline.text(outline.first(element, QLatin1String("Bottom_Layer_Name"))));
    const double spacingX = numberOf(outline, element, "Spacing", "x") / 1000.0;
    const double spacingY = numberOf(outline, element, "Spacing", "y") / 1000.0;
    data.spacing = Vector3d(spacingX, spacingY, spacingY);
    // The fovea position is a count of grid steps, turned into a length by the spacing: 10 steps
    // of 0.05 mm are 0.5 mm.
    data.foveaOffset = Vector2d(foveaY * spacingY, foveaX * spacingX);
    const int columns = integerOf(outline, element, "Dimension", "x");
    const int rows = integerOf(outline, element, "Dimension", "y");

    const QLatin1String row("row");
    const std::vector<int> meanRows = outline.every(outline.first(element, QLatin1String("Mean_matrix")), row);
    const std::vector<int> varianceRows = outline.every(outline.first(element, QLatin1String("Variance_matrix")), row);
    // Both lists must have the same length, because the loop below uses one index for the two of
    // them.
    if (meanRows.size() != varianceRows.size())
        fail(QStringLiteral("Mismatch between mean row length and var row length."));
    if (int(meanRows.size()) != rows)
        fail(QStringLiteral("Mismatch between mean row length and y-dimension."));

    // Sized up front because the rows are filled from the last index down.
    data.mean.resize(rows);
    data.variance.resize(rows);
    for (int k = 0; k < rows; ++k) {
        QVector<double> means = meansOf(outline.text(meanRows[k]));
        QVector<double> variances = variancesOf(outline.text(varianceRows[k]));
        if (means.size() != variances.size())
            fail(QStringLiteral("Mismatch between parsed mean row and parsed var row length."));
        // Holding each row to the same column count keeps the matrices rectangular.
        if (means.size() != columns)
            fail(QStringLiteral("Mismatch between parsed mean row length and y-dimension."));
        // Flips the row order: with three rows, the first in the document lands at index 2 and the
        // last at index 0.
        data.mean[rows - 1 - k] = std::move(means);
        data.variance[rows - 1 - k] = std::move(variances);
    }
    return data;
}

void readOutline(const krv::oct::XmlOutline& outline, const krv::oct::LayerDistributionReader::CountFunction& count,
                 const krv::oct::LayerDistributionReader::StoreFunction& store)
{
    const int root = outline.root();
    // The fovea position is given once for the whole model and applies to each distribution in it.
    const int foveaX = integerOf(outline, root, "Fovea_position", "x");
    const int foveaY = integerOf(outline, root, "Fovea_position", "y");
    const std::vector<int> distributions =
        outline.every(outline.first(root, QLatin1String("Distributions")), QLatin1String("Distribution"));
    // Comes before any conversion, so the receiver has its size even if the first distribution
    // turns out faulty.
    count(int(distributions.size()));
    // The distributions are converted side by side, then handed over in
    // document order up to the first faulty one, whose fault is thrown.
    const auto size = unsigned(distributions.size());
    // Each task writes only the slot with its own index, so the tasks need no lock.
    std::vector<krv::oct::LayerDistributionData> read(size);
    const std::vector<std::exception_ptr> faults =
        krv::oct::runEveryTask(size, krv::oct::segmentationThreads(), [&](unsigned i) {
            read[i] = distributionOf(outline, distributions[i], foveaX, foveaY);
        });
    // With five distributions and a fault in index 2, indices 0 and 1 are stored and the fault is
    // thrown; 3 and 4 are dropped even if they converted well.
    for (unsigned i = 0; i < size; ++i) {
        if (faults[i])
            std::rethrow_exception(faults[i]);
        store(int(i), std::move(read[i]));
    }
}

} // namespace

namespace krv::oct {

void LayerDistributionReader::readResource(const CountFunction& count, const StoreFunction& store)
{
    // Has to come before the lookup, which finds only registered resources.
    registerModelResource();
    const QResource resource(QString::fromLatin1(kResourcePath), QLocale());
    const QString path = resource.absoluteFilePath();
    if (!resource.isValid())
        fail(QStringLiteral("Resource %1 is not valid.").arg(path));
    std::cout << "loading XML distribution file " << path.toStdString() << std::endl;

    // Stored uncompressed, the model is read where it lies.
    const char* const data = reinterpret_cast<const char*>(resource.data());
    // fromRawData makes no copy, so content may be used only while the resource's bytes stay in
    // place. It therefore must not outlive this call.
    const QByteArray content = resource.compressionAlgorithm() == QResource::NoCompression
                                   ? QByteArray::fromRawData(data, int(resource.size()))
                                   : resource.uncompressedData();
    // Empty content also covers compressed data that could not be unpacked.
    if (!data || content.isEmpty()) {
        std::cout << "Error opening file: " << path.toStdString() << "!" << std::endl;
        QString text = QStringLiteral("Error opening file %1 from resource system. ").arg(path)
                       + QStringLiteral("The following are accessible resources:\n");
        for (const QFileInfo& entry : QDir(QStringLiteral(":/")).entryInfoList())
            text += entry.fileName() + QLatin1Char('\n');
        fail(text);
    }
    readContent(content, path, count, store);
}

void LayerDistributionReader::readDevice(QIODevice& device, const QString& path, const CountFunction& count,
                                         const StoreFunction& store)
{
    // The device is closed once it has been read, so the caller gets it back closed.
    const QByteArray content = device.readAll();
    device.close();
    readContent(content, path, count, store);
}

void LayerDistributionReader::readContent(const QByteArray& content, const QString& path,
                                          const CountFunction& count, const StoreFunction& store)
{
    XmlOutline outline;
    QString parseError;
    if (!outline.read(content, &parseError)) {
        std::cout << "Error setting doc content from file: " << parseError.toStdString() << "!" << std::endl;
        fail(QStringLiteral("Error setting doc content from file %1").arg(path));
    }
    const QString rootTag = outline.rootName();
    // The root tag is checked before any element is looked up, so that another kind of XML
    // document is reported by its root name.
    if (rootTag != QLatin1String("Model")) {
        std::cout << "XML main node is not '" << "Model" << "', but " << rootTag.toStdString() << "'." << std::endl;
        fail(QStringLiteral("XML main node is not %1").arg(QStringLiteral("Model")));
    }
    readOutline(outline, count, store);
}

} // namespace krv::oct
