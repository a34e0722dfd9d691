/*
 * Pairs the combo box's entries with colours held in a map, where the entry's text is the key that
 * links the two. Entries must therefore come in through addColor: one added with addItem alone
 * would give an invalid colour and no activated signal.
 */
#include "Widgets/QtColorComboBox.h"

#include "Base/LogLine.h"

#include <QIcon>
#include <QPixmap>

namespace {

constexpr int swatchSize = 30;
// Entry lookup has to tell names apart as the map's keys do: "Red" and "red" are two entries.
constexpr Qt::MatchFlags sameName = Qt::MatchExactly | Qt::MatchCaseSensitive;

} // namespace

QtColorComboBox::QtColorComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // textActivated follows a choice by the user only, so setCurrentColor raises no
    // activated(QColor).
    connect(this, SIGNAL(textActivated(QString)), this, SLOT(onItemActivated(QString)));
}

QtColorComboBox::~QtColorComboBox() = default;

bool QtColorComboBox::addColor(const QString& name, const QColor& color)
{
    if (findText(name, sameName) >= 0) {
        KRV_ERROR << "Cannot insert color " << name.toStdString() << " in current list. Color is already in list.";
        return false;
    }
    m_colors.insert(name, color);
    QPixmap swatch(swatchSize, swatchSize);
    swatch.fill(color);
    addItem(QIcon(swatch), name);
    return true;
}

QColor QtColorComboBox::getCurrentColor() const
{
    return m_colors.value(currentText(), QColor());
}

void QtColorComboBox::setCurrentColor(const QColor& color)
{
    for (auto entry = m_colors.cbegin(); entry != m_colors.cend(); ++entry) {
        const QColor& candidate = entry.value();
        if (candidate.red() == color.red() && candidate.green() == color.green() && candidate.blue() == color.blue()) {
            setCurrentIndex(findText(entry.key(), sameName));
            return;
        }
    }
}

void QtColorComboBox::onItemActivated(QString name)
{
    const auto entry = m_colors.constFind(name);
    if (entry != m_colors.cend())
        emit activated(entry.value());
}
