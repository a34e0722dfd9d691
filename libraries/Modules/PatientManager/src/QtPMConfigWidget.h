#pragma once

#include "DataUtils/QtDataConfigurationWidget.h"
#include "krvModulesExport.h"

#include <QColor>

class QGroupBox;
class QPushButton;
class QSpinBox;

// Edits the patient manager's configuration item: the refresh interval of
// the patient table and the background colours of the four kinds of rows
// of the study tree. The edits reach the item only through ok(). A stored
// negative interval, which stops the refresh, is shown as "Stopped" below
// the smallest interval, and is kept by ok() while it is chosen.
class KRV_MODULES_EXPORT QtPMConfigWidget : public QtDataConfigurationWidget
{
    Q_OBJECT

public:
    static constexpr int maximumInterval = 10000;

    // Empty for an item that is no PMConfig.
    QtPMConfigWidget(Data* item, const QString& caption, QWidget* parent = nullptr,
                     Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtPMConfigWidget() override;

    // Writes the interval and the colours; true in every case.
    bool ok() override;

public slots:
    void processDataColorButtonClicked();
    void dataColorButtonClicked();
    void childColorButtonClicked();
    void studyColorButtonClicked();

private:
    QGroupBox* createIntervalBox(int interval);
    // The spin box stands on the stored stop, below the smallest interval.
    bool showsStopped() const;
    QGroupBox* createColorBox();
    QPushButton* createColorButton(const QString& objectName, const QColor& color);
    // Lets the user choose the colour of the button; a cancelled choice
    // keeps it.
    void chooseColor(QPushButton* button, QColor& color);
    static void paintIcon(QPushButton* button, const QColor& color);

    QSpinBox* m_intervalSpinBox = nullptr;
    // The stored negative interval, written back while "Stopped" is shown.
    int m_stoppedInterval = -1;
    QColor m_processDataColor;
    QColor m_dataColor;
    QColor m_childColor;
    QColor m_studyColor;
    QPushButton* m_processDataColorButton = nullptr;
    QPushButton* m_dataColorButton = nullptr;
    QPushButton* m_childColorButton = nullptr;
    QPushButton* m_studyColorButton = nullptr;
};
