#pragma once

#include "krvGuiExport.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <array>

class QFrame;
class QTimer;
class QtQVSimpleSplitter;
class QtQVViewFrame;

// The work area's viewer: up to four cells in two rows and two columns
// (0 upper left, 1 upper right, 2 lower left, 3 lower right), separated by
// seven draggable handles. Each cell is given a share of the view's width
// and height in per mille; a drag moves a handle to where the pointer is,
// snapping to the edges, the middle and the neighbouring handle, and the
// zoom buttons on the outer handles collapse, balance or maximise a cell
// pair. A press into a cell makes it the current cell. While the layout is
// locked (the aspect-ratio lock of a module) the handles do not move.
class KRV_GUI_EXPORT QtQuadView : public QWidget
{
    Q_OBJECT

public:
    // The handles, in the order they are made. UP and DOWN are the vertical
    // handles of the upper and lower row, LEFT and RIGHT the horizontal ones
    // of the left and right column; the centre pieces join them where the
    // pairs are not aligned (H_CENTER, V_CENTER) or cross where both are
    // (CENTER).
    enum Splitter { UP, DOWN, LEFT, RIGHT, H_CENTER, V_CENTER, CENTER, NUMBER_OF_SPLITTERS };

    explicit QtQuadView(QWidget* parent = nullptr);
    ~QtQuadView() override;

    int getNumberOfViews() const { return static_cast<int>(m_frames.size()); }
    // The cell's frame, into whose layout a control puts its widget; null
    // for an index outside 0 to 3.
    QtQVViewFrame* getView(int index) const;
    // The current cell, -1 for none.
    int getCurrentView() const;
    QtQVSimpleSplitter* getSplitter(Splitter splitter) const { return m_splitters[splitter]; }

    // The (width, height) shares of the four cells in per mille.
    void viewerDimensions(QSize& r0, QSize& r1, QSize& r2, QSize& r3) const;
    bool isAspectRatioLocked() const { return m_aspectRatioLocked; }

    // Half the gap between cells, and the margin around them, in pixels.
    int gap() const { return m_gap; }
    int margin() const { return m_margin; }

    // Whether setViewerDimensions takes these shares: every row and column
    // adds up to 1000 and each share lies within 0 to 1000.
    static bool dimensionsAddUp(const QSize& r0, const QSize& r1, const QSize& r2, const QSize& r3);

    // The setting "Korvel/Application/QtQuadView/InitialSize".
    QSize sizeHint() const override;

    using QWidget::setFocus;

signals:
    void currentViewChanged(int index);
    void aspectRatioLockChanged(bool locked);

public slots:
    // Closes and deletes the widget of the cell; other indices are ignored.
    void removeWidget(int index);
    // Makes the cell current without announcing it; -1 clears.
    void setFocus(int index);
    // Percentages 0 to 100 of the width (left column) and height (upper
    // row), applied as a drag of the crossing.
    void setViewDimension(int horizontal, int vertical);
    void lockAspectRatio();
    void unlockAspectRatio();
    // The width of one cell's row (vertical handle of its row), percent.
    void setVViewDimension(int view, int vertical);
    // The height of one cell's column (horizontal handle of its column).
    void setHViewDimension(int view, int horizontal);
    // The left column's width, as a drag of the vertical centre piece.
    void setVViewDimension(int vertical);
    // The upper row's height, as a drag of the horizontal centre piece.
    void setHViewDimension(int horizontal);
    void enableTouchscreenMode(bool onOrOff);
    // The four (width, height) shares in per mille; accepted only when each
    // row and column adds up to 1000 with every share in 0 to 1000, else the
    // view goes back to four equal cells.
    void setViewerDimensions(QSize resource0, QSize resource1, QSize resource2, QSize resource3);

private slots:
    void m_splitterUPSL(QPoint position);
    void m_splitterDOWNSL(QPoint position);
    void m_splitterLEFTSL(QPoint position);
    void m_splitterRIGHTSL(QPoint position);
    void m_splitterH_CENTERSL(QPoint position);
    void m_splitterV_CENTERSL(QPoint position);
    void m_splitterCENTERSL(QPoint position);
    void zoomHULSL();
    void zoomHUMSL();
    void zoomHURSL();
    void zoomHLLSL();
    void zoomHLMSL();
    void zoomHLRSL();
    void zoomVULSL();
    void zoomVMLSL();
    void zoomVURSL();
    void zoomVLLSL();
    void zoomVMRSL();
    void zoomVLRSL();
    void hideButtonsSL();
    void controlButtonHideTimeSL(bool over);
    void currentViewChangedSL(QtQVViewFrame* frame);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    virtual void setViewFrameStyle(QFrame* frame);

private:
    static int snap(int value);
    static int snap(int value, int neighbour);

    void createSplitters();
    void connectSplitters(bool connected);
    void resetShapes();
    void updateGap();
    // A drag position in per mille of the width or height; false when the
    // view has no area to divide.
    bool perMille(const QPoint& global, int& x, int& y) const;
    // A percentage of the width or height as a global drag position.
    QPoint globalAt(qint64 x, qint64 y) const;

    // A drag to the global position: the rule gets it in per mille of the
    // width and height; nothing happens when the view has no area.
    template <typename Rule>
    void drag(const QPoint& global, Rule rule);
    // A zoom button: the rule with its fixed value.
    void zoom(void (QtQuadView::*rule)(int), int value);

    // The rules of the four outer handles and the centre pieces, with a
    // value already snapped (drags) or fixed (zoom buttons).
    void applyUp(int value);
    void applyDown(int value);
    void applyLeft(int value);
    void applyRight(int value);
    void applyRows(int value);
    void applyColumns(int value);
    void resetHeightsUnlessAligned();
    void resetWidthsUnlessAligned();
    void setAllShares(int value);

    void placeCells();
    void placeHandles();
    void relayout();

    std::array<QtQVViewFrame*, 4> m_frames{};
    QtQVViewFrame* m_currentFrame = nullptr;
    // (width share, height share) of each cell, per mille.
    std::array<QSize, 4> m_dimensions;
    std::array<QtQVSimpleSplitter*, NUMBER_OF_SPLITTERS> m_splitters{};
    int m_gap = 3;
    int m_margin = 6;
    bool m_aspectRatioLocked = false;
    QTimer* m_buttonHideTimer = nullptr;
};
