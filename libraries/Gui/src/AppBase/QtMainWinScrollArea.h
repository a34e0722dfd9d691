#pragma once

#include <QScrollArea>

// The main window's module and context areas scroll in this area: a module
// whose minimum size is more than the screen offers is scrolled instead of
// growing the window past the screen. Its size hint is the whole size hint
// of what it shows, not the few lines of text a scroll area asks for, so
// that the window sized from its hint at the first start is not smaller for
// it.
class QtMainWinScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit QtMainWinScrollArea(QWidget* parent = nullptr);
    ~QtMainWinScrollArea() override;

    QSize sizeHint() const override;
};
