/*
 * Stores a picked STL file as the URI of a surface item. The constructor sets single-file picking,
 * createModel() supplies the path list, and ok() checks list, item type and path in turn before it
 * touches the item.
 */
#include "DataLoadingWidgets/QtSurfaceDataLoadingWidget.h"

#include "Base/LogLine.h"
#include "Base/URI.h"
#include "DataItems/SurfaceData.h"
#include "DataLoadingWidgets/QtSurfaceDataPathModel.h"

QtSurfaceDataLoadingWidget::QtSurfaceDataLoadingWidget(Data* data, const QString& extra, QWidget* parent,
                                                       Qt::WindowFlags flags)
    : QtDataLoadingWidget(data, extra, parent, flags, true)
{
    setSelectionMode(SingleFile);
}

QtSurfaceDataLoadingWidget::~QtSurfaceDataLoadingWidget() = default;

bool QtSurfaceDataLoadingWidget::ok()
{
    if (!QtDataLoadingWidget::ok())
        return false;
    const QtDataPathModel* model = checkedModel();
    if (!model)
        return false;
    // The cast gives null for a missing item as well as for one of another type, so both end in
    // this error.
    auto* surface = dynamic_cast<SurfaceData*>(data());
    if (!surface) {
        KRV_ERROR << "Cannot cast internal data to SurfaceData";
        return false;
    }
    // An item whose URI names no file could never be loaded.
    const QString path = model->paths().value(0);
    // value(0) returns an empty string when the list has no rows.
    if (path.isEmpty()) {
        KRV_ERROR << "No surface file is listed.";
        return false;
    }
    surface->setUri(QStringLiteral("StlURI"), krv::URI::createFileURI(QStringLiteral("stl"), path));
    return true;
}

QString QtSurfaceDataLoadingWidget::getFilter()
{
    return tr("Images (*.stl)");
}

void QtSurfaceDataLoadingWidget::createModel()
{
    KRV_INFO << "Create SurfaceData Model";
    // A second call keeps the present model and its paths.
    if (!model())
        setModel(new QtSurfaceDataPathModel(this));
}
