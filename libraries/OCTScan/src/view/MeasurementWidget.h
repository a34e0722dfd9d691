#pragma once

#include "data/CoordOnLocalizer.h"
#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QSlider;

namespace krv {
class Exception;
class TransferFunctionWidget;
} // namespace krv

namespace krv::oct {

class OCTMeasurementViewer;
class QTableWidgetSelectedToClipboard;

// The measurement module's panel: the thickness between two boundaries of
// the current segmentation as a colour map on the localizer with the ETDRS
// grid around the fovea, the colour map's choice, limits in micrometres and
// transparency, and a table of the mean thickness of six layer groups in
// the nine sectors of the grid. Dragging the grid re-measures when the
// button is released. The last choices are kept in the settings under
// "Gui/thicknessMap/", so they survive a restart.
//
// The lower limit always stays below the upper one: a slider pushes the
// other one along, and a typed limit that is not below the upper (or above
// the lower) limit is not taken; the field shows the limit in force again
// when its editing ends.
class MeasurementWidget : public QWidget
{
    Q_OBJECT

public:
    // Throws krv::WatchdogException when one of its connections fails.
    MeasurementWidget();
    ~MeasurementWidget() override;

    // Fills the table from the current segmentation, the scan's A-scans and
    // the viewer's grid: per sector and layer group the plain mean over the
    // unmasked A-scans in micrometres with two decimals, "-" where there is
    // none. Does nothing without a scan and a segmentation.
    void updateMeasurementsTable();

    // The smallest and the largest thickness between the chosen boundaries
    // over the whole segmentation, masked A-scans included, in whole
    // micrometres. Leaves both as they are when there is nothing to measure.
    void getThicknessRange(int& minimum, int& maximum);

public slots:
    // Loads the scan's pixels if need be and shows its localizer; the layer
    // lists stay empty until a segmentation comes. Throws krv::Assertion for
    // a null scan and passes on a failed load.
    void setOCT(OCTScanPtr oct);
    void clearOCT();
    void updateView();
    // A segmentation of the scan last given to setOCT. Throws krv::Assertion
    // for a null one.
    void setSegmentation(OCTScanSegPtr seg);
    void layerNameTopSelected(int index);
    void layerNameBottomSelected(int index);
    void transferFunctionSelected(int index);
    void transferLowerChanged(int value);
    void transferUpperChanged(int value);
    void transparencyChanged(int value);
    void transferLowerEditChanged(QString text);
    void transferUpperEditChanged(QString text);
    // Offers the segmentation's final boundaries, innermost first, and
    // chooses the stored pair (else the innermost and the outermost one).
    // Throws krv::Assertion for a null segmentation.
    void updateLayerSelection(OCTScanSegPtr seg);
    // The viewer holds the new fovea already.
    void foveaMoved(CoordOnLocalizer position);

private slots:
    // A refused typed limit gives way to the one in force.
    void showLowerLimitInForce();
    void showUpperLimitInForce();

private:
    using SampleLists = QMap<int, QList<double>>;

    QWidget* createRenderingOptions();
    QWidget* createResults();
    void readSettings();
    void createTableItems();
    void connectControls();

    // Gives the limits to the viewer and the colour bar; throws what they
    // throw.
    void showLimits(int lower, int upper);
    // showLimits, a failure shown in a box of that title, and the changed
    // limit stored under the key.
    void applyLimits(int lower, int upper, const QString& errorTitle, const QString& key, int changed);
    void setTopLayer(int index);
    void setBottomLayer(int index);
    void updateBackgroundSliders();
    double transparency() const;
    int currentColorMap() const;
    void showError(const QString& title, const QString& prefix, const krv::Exception& error);

    OCTMeasurementViewer* m_imageViewer = nullptr;
    QTableWidgetSelectedToClipboard* m_table = nullptr;
    OCTScanPtr m_oct;
    OCTScanSegPtr m_segmentation;
    // Thickness samples in millimetres per sector and table row.
    QMap<int, SampleLists> m_measurements;

    QComboBox* m_layerNameListTop = nullptr;
    QComboBox* m_layerNameListBottom = nullptr;
    QComboBox* m_transferFunctionList = nullptr;
    QSlider* m_transferLowerSlider = nullptr;
    QSlider* m_transferUpperSlider = nullptr;
    // Disabled; their handles mark the thinnest and the thickest place of
    // the chosen layer pair under the limits' handles.
    QSlider* m_transferLowerBackgroundSlider = nullptr;
    QSlider* m_transferUpperBackgroundSlider = nullptr;
    QLineEdit* m_transferLowerEdit = nullptr;
    QLineEdit* m_transferUpperEdit = nullptr;
    QSlider* m_transferAlphaSlider = nullptr;
    krv::TransferFunctionWidget* m_colorBar = nullptr;
};

} // namespace krv::oct
