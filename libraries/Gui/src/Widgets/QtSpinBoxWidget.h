#pragma once

#include "krvGuiExport.h"

#include <QWidget>

class QHBoxLayout;
class QPushButton;

// A value between a minimum and a maximum, stepped down and up with a
// minus and a plus button that repeat while held. The area between the
// buttons is left to subclasses to show the value.
class KRV_GUI_EXPORT QtSpinBoxWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QtSpinBoxWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtSpinBoxWidget() override;

    double getValue() const { return m_value; }
    double getMinValue() const { return m_minValue; }
    double getMaxValue() const { return m_maxValue; }
    double getStepSize() const { return m_stepSize; }

public slots:
    // Clamps to the minimum, then to the maximum (which wins when the two
    // cross), and announces the value even when it did not change.
    virtual void setValue(double value);
    // Store the bound, then clamp and announce the current value.
    virtual void setMinValue(double value);
    virtual void setMaxValue(double value);
    // Stores the step only.
    virtual void setStepSize(double value);

signals:
    void valueChanged(double value);

protected:
    QWidget* getPlaceHolder() const { return m_placeHolder; }

private slots:
    void onButtonPressedSLT();

private:
    double m_value = 0.5;
    double m_minValue = 0.0;
    double m_maxValue = 1.0;
    double m_stepSize = 0.1;
    QHBoxLayout* m_layout;
    QPushButton* m_minusButton;
    QPushButton* m_plusButton;
    QWidget* m_placeHolder;
};
