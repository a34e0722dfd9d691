/*
 * Renders a colour transfer function as a small image and labels its values from high to low. The
 * constructor builds the layout first and then the labels, since resetLabelTicks needs the grid
 * that initGui makes. The number of labels also sets the spacing of the tick rows, so a new count
 * shows in the bar only after the next setTransferFunction.
 */
#include "GIViewers/TransferFunctionWidget.h"

#include "Base/Exception.h"
#include "ImageLib/ColorTransferFunction.h"
#include "ImageLib/Image.h"
#include "Widgets/ImageWidget.h"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>
#include <string>

namespace {

constexpr int barColumns = 20;
constexpr int barRows = 150;
const QSize barMinimumSize(30, 200);

// The byte of a channel intensity: truncated, never wrapped.
unsigned char channelByte(double intensity)
{
    // 0.5 gives 127.5 and so 127; 1.2 gives 306 and is held at 255; -0.1 becomes 0.
    return static_cast<unsigned char>(std::clamp(static_cast<int>(intensity * 255.0), 0, 255));
}

} // namespace

namespace krv {

TransferFunctionWidget::TransferFunctionWidget(QWidget* parent)
    : QWidget(parent, Qt::WindowFlags())
{
    // Called from the constructor, so an override in a derived class does not run here.
    initGui();
    resetLabelTicks(5);
}

TransferFunctionWidget::~TransferFunctionWidget() = default;

void TransferFunctionWidget::initGui()
{
    auto* grid = new QGridLayout(this);
    m_colorBar = new ImageWidget(this);
    m_colorBar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_colorBar->setMinimumSize(barMinimumSize);
    m_colorBar->setScalingMode(ImageWidget::FitIgnoreAspect, ImageWidget::SmoothTransformation);
    grid->addWidget(m_colorBar, 0, 0, -1, 1, Qt::AlignRight);
}

void TransferFunctionWidget::resetLabelTicks(int count)
{
    // Tick rows lie 150 / (count - 1) rows apart.
    if (count < 2 || count - 1 > barRows)
        throw InvalidArgument("krv::TransferFunctionWidget::resetLabelTicks: cannot place "
                              + std::to_string(count) + " labels, 2 to 151 can be placed");
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid)
        throw Assertion("krv::TranferFunctionWidget::resetLabelTicks: could not cast layout to QGridLayout");
    while (!m_labels.isEmpty())
        delete m_labels.takeLast();
    // A grid never gives up rows: those of more labels before would keep
    // their stretch, and the bar spanning them their spacing, so that the
    // last label would no longer stand at the bar's bottom.
    for (int row = 0; row < grid->rowCount(); ++row)
        grid->setRowStretch(row, 0);
    // Labels take the even rows and the odd rows between them stretch: 5 labels stand in rows 0,
    // 2, 4, 6 and 8.
    for (int i = 0; i < count; ++i) {
        auto* label = new QLabel(m_labelSuffix, this);
        grid->addWidget(label, 2 * i, 1, Qt::AlignLeft);
        m_labels.append(label);
        if (i < count - 1)
            grid->setRowStretch(2 * i + 1, 1);
    }
    // The bar is added again because its row span depends on the count: 5 labels make 9 rows.
    grid->removeWidget(m_colorBar);
    grid->addWidget(m_colorBar, 0, 0, 2 * count - 1, 1, Qt::AlignRight);
}

void TransferFunctionWidget::setLabelSuffix(const QString& suffix)
{
    m_labelSuffix = suffix;
}

void TransferFunctionWidget::setTransferFunction(const ColorTransferFunction& function)
{
    const double low = function.getInputRange().first;
    const double high = function.getInputRange().second;
    const int labels = m_labels.size();

    const ImagePtr bar = Image::create(ImageBase::RGB32, {barColumns, barRows, 1}, {1.0, 1.0, 1.0});
    auto* pixels = static_cast<unsigned char*>(bar->getData());
    // For a range of 0 to 150 the step is 1: the top row shows the value 149 and the bottom row 0.
    const double step = (high - low) / barRows;
    // resetLabelTicks keeps at least two labels, so the divisor is not zero. 5 labels give 150 / 4
    // = 37 and ticks at rows 0, 37, 74, 111 and 148.
    const int tickSpacing = barRows / (labels - 1);
    for (int y = 0; y < barRows; ++y) {
        const double value = (barRows - y - 1) * step + low;
        const bool tick = y % tickSpacing == 0;
        unsigned char colour[3];
        for (int channel = 0; channel < 3; ++channel) {
            colour[channel] = tick ? 255
                                   : channelByte(function[static_cast<ColorTransferFunction::ChannelType>(channel)](
                                         value));
        }
        // Each pixel takes 4 bytes, of which the first 3 are written here.
        for (int x = 0; x < barColumns; ++x)
            std::copy(colour, colour + 3, pixels + 4 * (y * barColumns + x));
    }
    m_colorBar->setImage(bar);
    m_colorBar->setMinimumSize(barMinimumSize);

    for (int i = 0; i < labels; ++i) {
        double shown = high - i * (high - low) / (labels - 1);
        // The last label takes low itself, so rounding cannot show a tiny remainder in place of,
        // say, 0.
        if (i == labels - 1)
            shown = low;
        m_labels[i]->setText(QString().setNum(shown, 'g', 6) + m_labelSuffix);
    }
}

} // namespace krv
