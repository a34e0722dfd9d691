#include "layerSeg/LayerDistributionReader.h"

#include "data/OCTCheck.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QLocale>
#include <QResource>
#include <QVector>

#include <iostream>

// Registration names the resource's init function, which lives in the
// global namespace; repeating it is harmless.
static void registerModelResource()
{
    Q_INIT_RESOURCE(layerDistribution);
}

namespace {

constexpr const char* kMethod = "krv::oct::LayerDistributionUtils::loadFromXML";
const char* const kResourcePath = ":/layerDistribution/distributionsXML.xml";

[[noreturn]] void fail(const QString& text)
{
    krv::oct::detail::failCheck(__FILE__, kMethod, text);
}

// The first descendant with the tag, or a null element.
QDomElement first(const QDomElement& parent, const char* tag)
{
    return parent.elementsByTagName(QLatin1String(tag)).item(0).toElement();
}

QString textOf(const QDomElement& parent, const char* tag, const char* child)
{
    return first(first(parent, tag), child).text();
}

int integerOf(const QDomElement& parent, const char* tag, const char* child)
{
    return textOf(parent, tag, child).toInt(nullptr, 10);
}

double numberOf(const QDomElement& parent, const char* tag, const char* child)
{
    return textOf(parent, tag, child).toDouble();
}

// The values are read in place: the model holds about a million of them,
// and a string each made the parse several times slower.
QVector<double> meansOf(const QVector<QStringRef>& values)
{
    QVector<double> row;
    row.reserve(values.size());
    for (const QStringRef& value : values)
        row.append(value.toDouble() / 1000.0);
    return row;
}

// Each value is three standard deviations in micrometres.
QVector<double> variancesOf(const QVector<QStringRef>& values)
{
    QVector<double> row;
    row.reserve(values.size());
    for (const QStringRef& value : values) {
        const double deviation = value.toDouble() / 3.0;
        row.append(deviation * deviation / 1000000.0);
    }
    return row;
}

krv::oct::LayerDistributionData distributionOf(const QDomElement& element, int foveaX, int foveaY)
{
    krv::oct::LayerDistributionData data;
    data.topLayerName = first(element, "Top_Layer_Name").text();
    data.bottomLayerName = first(element, "Bottom_Layer_Name").text();
    const double spacingX = numberOf(element, "Spacing", "x") / 1000.0;
    const double spacingY = numberOf(element, "Spacing", "y") / 1000.0;
    data.spacing = Vector3d(spacingX, spacingY, spacingY);
    data.foveaOffset = Vector2d(foveaY * spacingY, foveaX * spacingX);
    const int columns = integerOf(element, "Dimension", "x");
    const int rows = integerOf(element, "Dimension", "y");

    const QDomNodeList meanRows = first(element, "Mean_matrix").elementsByTagName(QStringLiteral("row"));
    const QDomNodeList varianceRows = first(element, "Variance_matrix").elementsByTagName(QStringLiteral("row"));
    if (meanRows.size() != varianceRows.size())
        fail(QStringLiteral("Mismatch between mean row length and var row length."));
    if (meanRows.size() != rows)
        fail(QStringLiteral("Mismatch between mean row length and y-dimension."));

    data.mean.resize(rows);
    data.variance.resize(rows);
    for (int k = 0; k < rows; ++k) {
        // Split at every single space: a doubled or trailing space makes
        // an empty value, which the length checks catch.
        const QString meanText = meanRows.item(k).toElement().text();
        const QString varianceText = varianceRows.item(k).toElement().text();
        const QVector<QStringRef> means = meanText.splitRef(QLatin1Char(' '));
        const QVector<QStringRef> variances = varianceText.splitRef(QLatin1Char(' '));
        if (means.size() != variances.size())
            fail(QStringLiteral("Mismatch between parsed mean row and parsed var row length."));
        if (means.size() != columns)
            fail(QStringLiteral("Mismatch between parsed mean row length and y-dimension."));
        data.mean[rows - 1 - k] = meansOf(means);
        data.variance[rows - 1 - k] = variancesOf(variances);
    }
    return data;
}

void readDocument(const QDomDocument& document, const krv::oct::LayerDistributionReader::CountFunction& count,
                  const krv::oct::LayerDistributionReader::StoreFunction& store)
{
    const QDomElement root = document.documentElement();
    const int foveaX = integerOf(root, "Fovea_position", "x");
    const int foveaY = integerOf(root, "Fovea_position", "y");
    const QDomNodeList distributions = first(root, "Distributions").elementsByTagName(QStringLiteral("Distribution"));
    count(distributions.size());
    for (int i = 0; i < distributions.size(); ++i)
        store(i, distributionOf(distributions.item(i).toElement(), foveaX, foveaY));
}

} // namespace

namespace krv::oct {

void LayerDistributionReader::readResource(const CountFunction& count, const StoreFunction& store)
{
    registerModelResource();
    const QResource resource(QString::fromLatin1(kResourcePath), QLocale());
    const QString path = resource.absoluteFilePath();
    if (!resource.isValid())
        fail(QStringLiteral("Resource %1 is not valid.").arg(path));
    std::cout << "loading XML distribution file " << path.toStdString() << std::endl;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::cout << "Error opening file: " << path.toStdString() << "!" << std::endl;
        QString text = QStringLiteral("Error opening file %1 from resource system. ").arg(path)
                       + QStringLiteral("The following are accessible resources:\n");
        for (const QFileInfo& entry : QDir(QStringLiteral(":/")).entryInfoList())
            text += entry.fileName() + QLatin1Char('\n');
        fail(text);
    }
    readDevice(file, path, count, store);
}

void LayerDistributionReader::readDevice(QIODevice& device, const QString& path, const CountFunction& count,
                                         const StoreFunction& store)
{
    const QByteArray content = device.readAll();
    device.close();

    QDomDocument document;
    QString parseError;
    if (!document.setContent(content, &parseError)) {
        std::cout << "Error setting doc content from file: " << parseError.toStdString() << "!" << std::endl;
        fail(QStringLiteral("Error setting doc content from file %1").arg(path));
    }
    const QString rootTag = document.documentElement().tagName();
    if (rootTag != QLatin1String("Model")) {
        std::cout << "XML main node is not '" << "Model" << "', but " << rootTag.toStdString() << "'." << std::endl;
        fail(QStringLiteral("XML main node is not %1").arg(QStringLiteral("Model")));
    }
    readDocument(document, count, store);
}

} // namespace krv::oct
