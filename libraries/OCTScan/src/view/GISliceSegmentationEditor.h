#pragma once

#include "view/GISliceSegmentationViewer.h"

#include <QPointF>
#include <QPointer>
#include <QSharedPointer>

class QKeyEvent;
class QStateMachine;
class QWindow;

namespace krv::oct {

// The B-scan view of manual segmentation: the layer items of the segmentation
// viewer, one of which the user picks and moves with the mouse. Keys drive a
// state machine on the view itself:
// - idle: clicks and drags move the boundary of the active layer item;
// - Shift held (selecting): the visible layer item nearest to the mouse is
//   highlighted; releasing Shift makes it the active item (white);
// - Control held (dragging): the mouse pans the view and edits nothing.
// Shift is ignored while Control is held and the other way round.
//
// The view gets these two keys also without the keyboard focus: pressed
// while the pointer is over the B-scan, and let go anywhere, in the window
// it is shown in. So Shift picks a layer as soon as the tab is open, and the
// list or box that has the focus keeps it, for its own keys.
//
// A hidden layer is never edited: hiding the active layer with its check box
// deactivates it and forgets the choice, a hidden item is never made active,
// neither by Shift nor on another B-scan.
//
// An edit stroke is a press, moves and a release in the idle state. A stroke
// that a key or a change of B-scan interrupts ends there: while the button is
// still held nothing more is edited, so a pan whose Control key is let go
// before the mouse button does not draw a line from where the last edit
// ended. Editing resumes with the next press.
class GISliceSegmentationEditor : public GISliceSegmentationViewer
{
    Q_OBJECT

public:
    explicit GISliceSegmentationEditor(QWidget* parent = nullptr);
    ~GISliceSegmentationEditor() override;

    // Nothing is active after a build, until the next Shift selection.
    void buildSegmentation(OCTScanSegPtr segmentation) override;

    // The chosen layer item among the objects of the active B-scan, -1 for
    // none.
    int getSelectedSegLayerIndex() const { return m_selectedSegLayerIndex; }
    bool isHighlighting() const { return m_highlighting; }

public slots:
    void highlightClosestLayer(QPointF point);
    void deselectCurrentItem();
    void selectCurrentItem();
    void stopInteraction();
    void startInteraction();
    // The layer item with the chosen index on the new B-scan becomes active
    // unless its layer is hidden or Shift is held (releasing Shift chooses).
    // The index is kept also when it names no B-scan.
    void setActiveSlice(int index) override;
    void layerVisibilityChanged(LayerNamePtr layerName, bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void buildStateMachine();
    // The chosen index names an object of the active B-scan.
    bool isSelectedIndexValid() const;
    // Lets go of the chosen item: not active, not highlighted, index -1.
    void dropChoice();
    // Watches the keys of the window the view is shown in.
    void watchKeysOf(QWindow* window);
    // A Shift or Control key that went to another widget of the window.
    void takeModifierKey(const QKeyEvent& event);
    bool isPointerOverView() const;

    QSharedPointer<QStateMachine> m_stateMachine;
    QPointer<QWindow> m_keyWindow;
    bool m_highlighting = false;
    // The held button belongs to an edit stroke that nothing interrupted.
    bool m_strokeOpen = false;
};

} // namespace krv::oct
