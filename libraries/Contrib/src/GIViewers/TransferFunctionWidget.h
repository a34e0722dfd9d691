#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

namespace krv {

class ColorTransferFunction;
class ImageWidget;

// A colour bar: a vertical strip of what a colour transfer function makes
// of its input range, the high end at the top, with white tick rows and
// evenly spaced value labels beside it.
class TransferFunctionWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TransferFunctionWidget(QWidget* parent = nullptr);
    ~TransferFunctionWidget() override;

    // Draws the bar and writes the labels, each followed by the suffix.
    virtual void setTransferFunction(const ColorTransferFunction& function);

    // Replaces the labels by count new ones showing the suffix. A count
    // below 2 or above 151 leaves no room between tick rows and throws
    // krv::InvalidArgument, changing nothing.
    void resetLabelTicks(int count);
    // Used from the next setTransferFunction on.
    void setLabelSuffix(const QString& suffix);

protected:
    // The layout and the colour bar.
    virtual void initGui();

private:
    ImageWidget* m_colorBar = nullptr;
    QList<QLabel*> m_labels;
    QString m_labelSuffix;
};

} // namespace krv
