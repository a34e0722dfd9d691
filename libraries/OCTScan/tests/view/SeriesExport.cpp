/*
 * Builds one export out of several by letting the generator write each series alone into a scratch
 * folder and joining the results. The first document becomes the frame, and the series elements of
 * later ones are copied into its Study. Each series is adjusted and its images are moved out, with
 * their ExamURL texts rewritten, before the copy is taken. A failed read, move or write throws
 * std::runtime_error.
 */
#include "SeriesExport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace krv::oct::test {

namespace {

const QString urlFolder = QStringLiteral("C:\\Exports\\Exam 1\\");

// Searches all descendants in document order, so "Hour" gives the first image's; without a match
// the element is null.
QDomElement firstElement(const QDomNode& node, const QString& tag)
{
    return node.toElement().elementsByTagName(tag).at(0).toElement();
}

// The element is taken by value, but a QDomElement is a handle to a shared node, so the caller's
// document changes.
void setText(QDomElement element, const QString& text)
{
    while (element.hasChildNodes())
        element.removeChild(element.firstChild());
    element.appendChild(element.ownerDocument().createTextNode(text));
}

QDomDocument parsed(const QString& path)
{
    QFile file(path);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        throw std::runtime_error("cannot read the generated export " + path.toStdString());
    return document;
}

// Moves the series' images into folder under prefixed names and points the
// XML at them; returns the new names in document order.
QStringList moveImages(const QDomElement& series, const QString& from, const QString& folder, const QString& prefix)
{
    QStringList names;
    const QDomNodeList urls = series.elementsByTagName(QStringLiteral("ExamURL"));
    for (int i = 0; i < urls.size(); ++i) {
        const QString reference = urls.at(i).toElement().text();
        // The part after the last backslash: "C:\Exports\Exam 1\L.png" gives "L.png". Without a
        // backslash lastIndexOf is -1, and the whole text is kept.
        const QString name = reference.mid(reference.lastIndexOf(QLatin1Char('\\')) + 1);
        const QString moved = prefix + name;
        // QFile::rename never overwrites, so two series with the same prefix and file names end
        // here with an exception.
        if (!QFile::rename(from + "/" + name, folder + "/" + moved))
            throw std::runtime_error("cannot move the generated image " + name.toStdString());
        setText(urls.at(i).toElement(), urlFolder + moved);
        names << moved;
    }
    return names;
}

void adjust(QDomElement series, const SeriesSpec& spec)
{
    if (!spec.type.isEmpty())
        setText(firstElement(series, QStringLiteral("Type")), spec.type);
    setText(firstElement(series, QStringLiteral("Modality")), spec.modality);
    setText(firstElement(series, QStringLiteral("Hour")), spec.hour);
}

} // namespace

QStringList SeriesExport::allFiles() const
{
    QStringList all;
    for (const QStringList& names : files)
        all += names;
    return all;
}

SeriesExport writeSeriesExport(const QString& folder, const QList<SeriesSpec>& series, const QString& encoding)
{
    SeriesExport result;
    result.xmlPath = QDir(folder).absoluteFilePath(QStringLiteral("export.xml"));
    QDomDocument joined;
    QDomElement study;
    for (int index = 0; index < series.size(); ++index) {
        const SeriesSpec& spec = series.at(index);
        // A new folder for each series, removed at the end of the pass: the generator's equal file
        // names cannot collide, and the images must have been moved by then.
        QTemporaryDir scratch;
        krv::test::ExportShape shape;
        shape.pattern = spec.pattern;
        shape.bScans = spec.bScans;
        shape.aScans = 16;
        shape.rows = 12;
        shape.localizerSize = 24;
        shape.seriesId = spec.id;
        shape.examUrlFolder = urlFolder;
        shape.encoding = encoding;
        const krv::test::ExportTruth truth = krv::test::writeSyntheticExport(scratch.path(), shape);

        QDomDocument document = parsed(truth.xmlPath);
        QDomElement element = firstElement(document.documentElement(), QStringLiteral("Series"));
        adjust(element, spec);
        const QString prefix = spec.filePrefix.isEmpty() ? QStringLiteral("S%1_").arg(index) : spec.filePrefix;
        result.files << moveImages(element, scratch.path(), folder, prefix);
        if (index == 0) {
            // Documents are shared handles too, so joined already holds the first series as
            // adjusted, and study points into it.
            joined = document;
            study = firstElement(joined.documentElement(), QStringLiteral("Study"));
        } else {
            // A node belongs to its document, so a deep copy is made for joined; later changes to
            // element would not reach it.
            study.appendChild(joined.importNode(element, true));
        }
    }

    const QString text = joined.toString();
    // The bytes have to match the encoding the XML declares; anything but "UTF-8" is written as
    // Latin-1.
    const QByteArray bytes = encoding == QLatin1String("UTF-8") ? text.toUtf8() : text.toLatin1();
    QFile file(result.xmlPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + result.xmlPath.toStdString());
    return result;
}

} // namespace krv::oct::test
