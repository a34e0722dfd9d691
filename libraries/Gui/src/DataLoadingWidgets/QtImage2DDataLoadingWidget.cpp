/*
 * Turns a picked picture file into the URI of a 2D image item. The file's extension selects a row
 * of a fixed table, and that row supplies both the codec of the file URI and the key under which
 * ok() stores it. The constructor sets single-file picking, and createModel() supplies the
 * thumbnail model.
 */
#include "DataLoadingWidgets/QtImage2DDataLoadingWidget.h"

#include "Base/LogLine.h"
#include "Base/URI.h"
#include "DataItems/Image2DData.h"
#include "DataLoadingWidgets/QtImage2DDataModel.h"

namespace {

struct PictureFormat
{
    const char* extension;
    const char* codec;
    const char* uriKey;
};

// Spellings of one format share codec and key: "jpeg" and "jpg" both give "jpg" and "JpgURI".
const PictureFormat pictureFormats[] = {
    {"png", "png", "PngURI"}, {"jpg", "jpg", "JpgURI"},  {"jpeg", "jpg", "JpgURI"},
    {"tif", "tif", "TifURI"}, {"tiff", "tif", "TifURI"}, {"bmp", "bmp", "BmpURI"},
};

// Only the extension is compared without case: the path itself must stay as
// it is to name the file on a case-sensitive file system.
const PictureFormat* formatOf(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    // "/scans/Knee.TIFF" gives "tiff". Without a dot, lastIndexOf() returns -1, so mid(0) compares
    // the whole path with the table.
    const QString extension = path.mid(path.lastIndexOf(QLatin1Char('.')) + 1).trimmed().toLower();
    for (const PictureFormat& format : pictureFormats) {
        if (extension == QLatin1String(format.extension))
            return &format;
    }
    return nullptr;
}

} // namespace

QtImage2DDataLoadingWidget::QtImage2DDataLoadingWidget(Data* data, const QString& extra, QWidget* parent,
                                                       Qt::WindowFlags flags)
    : QtDataLoadingWidget(data, extra, parent, flags, true)
{
    setSelectionMode(SingleFile);
}

QtImage2DDataLoadingWidget::~QtImage2DDataLoadingWidget() = default;

bool QtImage2DDataLoadingWidget::ok()
{
    if (!QtDataLoadingWidget::ok())
        return false;
    const QtDataPathModel* model = checkedModel();
    if (!model)
        return false;
    // value(0) gives an empty string for an empty list, for which formatOf() returns null, so a
    // missing file ends in the error below. With several rows only the first is used.
    const QString path = model->paths().value(0);
    const PictureFormat* format = formatOf(path);
    if (!format) {
        KRV_ERROR << "Error in file name extension extraction ";
        return false;
    }
    auto* image = dynamic_cast<Image2DData*>(data());
    if (!image) {
        KRV_ERROR << "Cannot cast internal data to Image2DData";
        return false;
    }
    image->setUri(QString::fromLatin1(format->uriKey), krv::URI::createFileURI(QString::fromLatin1(format->codec), path));
    return true;
}

QString QtImage2DDataLoadingWidget::getFilter()
{
    return tr("Images (*.jpg *.jpeg *.png *.tif *.tiff *.bmp)");
}

void QtImage2DDataLoadingWidget::createModel()
{
    KRV_INFO << "Create Image2DData Model";
    // An existing model is kept, and the paths in it with it.
    if (!model())
        setModel(new QtImage2DDataModel(this));
}
