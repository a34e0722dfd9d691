#pragma once

#include "DataUtils/QtDataConfigurationWidget.h"
#include "krvGuiExport.h"

#include <QColor>

#include <array>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;

// Edits an AppBaseConfig: its show mode, its touch-screen flag and the
// colours of the quad view's four cells. Nothing reaches the item before
// ok(); built for any other item the widget stays empty.
class KRV_GUI_EXPORT QtAppBaseConfigWidget : public QtDataConfigurationWidget
{
    Q_OBJECT

public:
    QtAppBaseConfigWidget(Data* data, const QString& extra, QWidget* parent = nullptr,
                          Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtAppBaseConfigWidget() override;

    // Writes show mode, touch-screen flag and colours; true.
    bool ok() override;

private slots:
    // Lets the user pick the colour of the clicked cell button.
    void colorButtonClicked(QAbstractButton* button);

private:
    void addColorButtons(QWidget* box);
    static QIcon colorIcon(const QColor& color);

    QComboBox* m_showMode = nullptr;
    QCheckBox* m_touchScreenMode = nullptr;
    QButtonGroup* m_colorButtons = nullptr;
    std::array<QColor, 4> m_colors;
};
