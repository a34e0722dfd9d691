#pragma once

#include "krvGuiExport.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QFrame;
class QPixmap;
class QPushButton;
class QtDraggerButton;
class QtQVSplitterFrame;

// One handle of the quad view: the bar the user drags, a small box of zoom
// buttons along it and, in touch-screen mode, a drag button centred on it.
// The handle knows nothing about cells: it relays the bar's drags as global
// mouse positions and hover changes as signals; the quad view places it and
// decides what a drag means. Bar, box and touch button are widgets of the
// quad view (the parent), so that they can lie anywhere on it.
class KRV_GUI_EXPORT QtQVSimpleSplitter : public QObject
{
    Q_OBJECT

public:
    // orientation: 0 horizontal bar, 1 vertical bar, 2 crossing.
    // buttonPosition: where the buttons sit along the bar, 0 at its start,
    // 1 in the middle, 2 at its end; other values are brought into that range.
    QtQVSimpleSplitter(QWidget* parent, int orientation, int buttonPosition);
    ~QtQVSimpleSplitter() override;

    int getOrientation() const;
    QtQVSplitterFrame* getHandleBar() const;
    // The frame that holds the zoom buttons.
    QFrame* getButtonBox() const;
    // Null unless touch-screen mode made one.
    QtDraggerButton* getTouchButton() const;

    // Shows or hides the buttons; a handle shorter than its box, a hidden
    // bar or a locked handle never shows them.
    void showButtons(bool show);
    // Locking hides the buttons and the touch button until unlocked.
    void setLocked(bool locked);
    // Only the centre pieces (button position 1) have a touch button.
    void enableTouchScreenMode(bool on);

public slots:
    // A 32 x 32 push button at the end of the box, with the picture as its
    // icon when one is given; the caller connects its clicked().
    virtual QPushButton* createButton(const QPixmap* pixmap);
    // The bar's corners in the quad view's coordinates, both inclusive.
    virtual void setPosition(const QPoint& topLeft, const QPoint& bottomRight);
    virtual void show();
    virtual void hide();

signals:
    void mouseMove(QPoint position);
    void mouseOverWidget(bool isOverWidget);

private slots:
    void onTouchScreenButtonPressed();
    void onTouchScreenButtonReleased();

private:
    QWidget* view() const;
    bool isVertical() const;
    bool barShown() const;
    bool buttonsMayShow() const;
    // The box centred on the bar, moved along it to the button position and
    // kept inside the view across it.
    void placeButtonBox();
    void centreTouchButton();
    void showTouchButton();
    void updateShape();

    QPointer<QtQVSplitterFrame> m_bar;
    QRect m_rect;
    QPointer<QFrame> m_box;
    QRect m_boxRect;
    int m_buttonPosition;
    QPointer<QtDraggerButton> m_touchButton;
    bool m_tooSmall = false;
    bool m_buttonsHidden = false;
    bool m_locked = false;
};
