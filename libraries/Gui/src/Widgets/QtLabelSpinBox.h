#pragma once

#include "Widgets/QtSpinBoxWidget.h"
#include "krvGuiExport.h"

class QLabel;

// A spin box widget that shows its value between the buttons with one
// digit after the decimal point, "---" until it has been given one.
class KRV_GUI_EXPORT QtLabelSpinBox : public QtSpinBoxWidget
{
    Q_OBJECT

public:
    explicit QtLabelSpinBox(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtLabelSpinBox() override;

public slots:
    void setValue(double value) override;

private:
    void updateLabel();

    QLabel* m_label;
    int m_precision = 1;
};
