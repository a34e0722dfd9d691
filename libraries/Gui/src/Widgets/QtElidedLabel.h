#pragma once

#include "krvGuiExport.h"

#include <QLabel>

// A one-line label for texts whose length nobody controls, such as names
// typed by users: the room it asks for does not depend on its text, so a
// long text can neither widen the window around it nor make a panel jump
// when another text is shown. A text that does not fit is shown cut with
// "…", and its tool tip then gives the whole text. text() stays the whole
// text.
class KRV_GUI_EXPORT QtElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit QtElidedLabel(QWidget* parent = nullptr);
    ~QtElidedLabel() override;

    // As wide as a usual name or date needs, whatever the text.
    QSize sizeHint() const override;
    // Room for "…" only.
    QSize minimumSizeHint() const override;

    // The text as the label's present width shows it.
    QString shownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
    // Frame and margins around the text, on both sides together.
    int horizontalPadding() const;
};
