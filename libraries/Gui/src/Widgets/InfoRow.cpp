#include "Widgets/InfoRow.h"

#include <QGridLayout>
#include <QLabel>

namespace krv {

InfoRow addInfoRow(QGridLayout* grid, int row, const QString& caption)
{
    const InfoRow labels{new QLabel(caption), new QLabel};
    // Names are shown as typed, never read as markup.
    labels.value->setTextFormat(Qt::PlainText);
    grid->addWidget(labels.caption, row, 0);
    grid->addWidget(labels.value, row, 1);
    return labels;
}

} // namespace krv
