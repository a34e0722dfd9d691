/*
 * Puts a label into the base class's place holder and rewrites it whenever a value is set.
 */
#include "Widgets/QtLabelSpinBox.h"

#include <QHBoxLayout>
#include <QLabel>

QtLabelSpinBox::QtLabelSpinBox(QWidget* parent, Qt::WindowFlags flags)
    : QtSpinBoxWidget(parent, flags)
    , m_label(new QLabel(QStringLiteral("---"), getPlaceHolder()))
{
    auto* layout = new QHBoxLayout(getPlaceHolder());
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
}

QtLabelSpinBox::~QtLabelSpinBox() = default;

void QtLabelSpinBox::setValue(double value)
{
    QtSpinBoxWidget::setValue(value);
    // Reads the value back after clamping: with the default maximum of 1, setValue(3) shows "1.0".
    updateLabel();
}

void QtLabelSpinBox::updateLabel()
{
    m_label->setText(QString::number(getValue(), 'f', m_precision));
}
