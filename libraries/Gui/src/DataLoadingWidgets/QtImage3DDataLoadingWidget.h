#pragma once

#include "DataLoadingWidgets/QtDataLoadingWidget.h"
#include "krvGuiExport.h"

class QFileDialog;
class QLabel;

// Gives a volume item its DICOM or NIfTI files. The file dialog shows the
// middle slice of the highlighted file beside the file list, and the chosen
// files are copied into the binary-data location when the settings ask so.
class KRV_GUI_EXPORT QtImage3DDataLoadingWidget : public QtDataLoadingWidget
{
    Q_OBJECT

public:
    QtImage3DDataLoadingWidget(Data* data, const QString& extra, QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtImage3DDataLoadingWidget() override;

    // Sets each listed file, in list order, as the item's URI
    // "DicomStack_" + its row, through the NIfTI codec for ".nii" files and
    // the DICOM codec for the others; false, after logging, without a list
    // or an item.
    bool ok() override;

protected:
    QString getFilter() override;
    void createModel() override;
    QString getOpenFileName() override;
    QStringList getOpenFileNames() override;

private slots:
    void fileSelectionChangedSL(QString sel);

private:
    // Shows the middle slice of the volume file in the preview label; false,
    // with a text for the user in reason, when the file cannot be decoded.
    bool createFilePreview(const QString& path, QString* reason = nullptr);
    void showPreviewText(const QString& text);

    // These three exist only while getOpenFileNames() runs its dialog.
    QLabel* m_previewLabel = nullptr;
    QLabel* m_infoLabel = nullptr;
    QFileDialog* m_fileDialog = nullptr;
};
