#include "Widgets/InfoRow.h"

#include "Widgets/QtElidedLabel.h"

#include <QGridLayout>
#include <QLabel>

namespace krv {

InfoRow addInfoRow(QGridLayout* grid, int row, const QString& caption)
{
    // Names are shown as typed, never read as markup, and a long one is cut
    // instead of widening every window that shows the panel.
    const InfoRow labels{new QLabel(caption), new QtElidedLabel};
    grid->addWidget(labels.caption, row, 0);
    grid->addWidget(labels.value, row, 1);
    return labels;
}

InfoRow addWholeInfoRow(QGridLayout* grid, int row, const QString& caption)
{
    const InfoRow labels{new QLabel(caption), new QLabel};
    labels.value->setTextFormat(Qt::PlainText);
    grid->addWidget(labels.caption, row, 0);
    grid->addWidget(labels.value, row, 1);
    return labels;
}

} // namespace krv
