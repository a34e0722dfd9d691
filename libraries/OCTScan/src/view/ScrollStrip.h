#pragma once

#include <QScrollArea>
#include <QSize>

class QEvent;
class QObject;
class QWidget;

namespace krv::oct {

// A strip of controls that scrolls along its length when the window has less
// room for it than it needs, and never across: a tall column of controls
// beside a view scrolls up and down, a long row of check boxes sideways. So a
// tab never needs more than a small screen has, and every control stays in
// reach. Across, the strip is as thick as its contents with the scroll bar
// (room for the bar is kept while it is hidden, so that nothing is squeezed
// when it shows); contents that grow across (check boxes added, a combo box
// filled with longer names) get the room. It takes the contents over.
class ScrollStrip : public QScrollArea
{
    Q_OBJECT

public:
    // Orientation is the direction along which the strip scrolls.
    ScrollStrip(Qt::Orientation orientation, QWidget* contents, QWidget* parent = nullptr);
    ~ScrollStrip() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The thickness across, from the contents' extent across.
    int across(int contentsExtent) const;
    QSize oriented(int along, int across) const;

    Qt::Orientation m_orientation;
};

} // namespace krv::oct
