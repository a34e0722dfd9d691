/*
 * Sends each change of the value through the virtual setValue, which clamps, stores and emits. The
 * buttons call it with one step less or more, and the bound setters call it with the present
 * value. A subclass that overrides setValue to update its display therefore also follows the
 * buttons and the bounds.
 */
#include "Widgets/QtSpinBoxWidget.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {

QPushButton* repeatingButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoRepeat(true);
    return button;
}

} // namespace

QtSpinBoxWidget::QtSpinBoxWidget(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_layout(new QHBoxLayout(this))
    , m_minusButton(repeatingButton(QStringLiteral("-"), this))
    , m_plusButton(repeatingButton(QStringLiteral("+"), this))
    , m_placeHolder(new QWidget(this))
{
    m_layout->addWidget(m_minusButton);
    // The stretch gives spare width to the place holder, not to the buttons.
    m_layout->addWidget(m_placeHolder, 1);
    m_layout->addWidget(m_plusButton);
    // Auto-repeat presses the button again and again while it is held.
    connect(m_minusButton, SIGNAL(pressed()), this, SLOT(onButtonPressedSLT()));
    connect(m_plusButton, SIGNAL(pressed()), this, SLOT(onButtonPressedSLT()));
}

QtSpinBoxWidget::~QtSpinBoxWidget() = default;

void QtSpinBoxWidget::setValue(double value)
{
    m_value = value;
    if (m_value < m_minValue)
        m_value = m_minValue;
    // Checked second, so with a minimum of 2 and a maximum of 1 a value of 1.5 rises to 2 and ends
    // at 1.
    if (m_maxValue < m_value)
        m_value = m_maxValue;
    emit valueChanged(m_value);
}

void QtSpinBoxWidget::setMinValue(double value)
{
    m_minValue = value;
    // Raising the minimum to 0.7 moves a value of 0.5 to 0.7.
    setValue(m_value);
}

void QtSpinBoxWidget::setMaxValue(double value)
{
    m_maxValue = value;
    setValue(m_value);
}

void QtSpinBoxWidget::setStepSize(double value)
{
    m_stepSize = value;
}

void QtSpinBoxWidget::onButtonPressedSLT()
{
    // sender() is set only while a signal is being delivered; a direct call matches neither button
    // and changes nothing. A step past a bound stops there: 0.95 plus 0.1 becomes 1.
    if (sender() == m_minusButton)
        setValue(m_value - m_stepSize);
    else if (sender() == m_plusButton)
        setValue(m_value + m_stepSize);
}
