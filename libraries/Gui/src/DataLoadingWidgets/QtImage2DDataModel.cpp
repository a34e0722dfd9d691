/*
 * Adds nothing to the icon model but its own type.
 */
#include "DataLoadingWidgets/QtImage2DDataModel.h"

QtImage2DDataModel::QtImage2DDataModel(QObject* parent)
    : QtIconPathModel(parent)
{
}

QtImage2DDataModel::~QtImage2DDataModel() = default;
