/*
 * Passes the parent on to QtIconPathModel and adds no behaviour.
 */
#include "DataLoadingWidgets/QtSurfaceDataPathModel.h"

QtSurfaceDataPathModel::QtSurfaceDataPathModel(QObject* parent)
    : QtIconPathModel(parent)
{
}

QtSurfaceDataPathModel::~QtSurfaceDataPathModel() = default;
