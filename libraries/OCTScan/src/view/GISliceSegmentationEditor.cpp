#include "view/GISliceSegmentationEditor.h"

#include "Base/Exception.h"
#include "GIViewers/KeyEventTransition.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QState>
#include <QStateMachine>
#include <QWindow>

#include <cfloat>
#include <iostream>

namespace krv::oct {

namespace {

void assignViewProperties(QState* state, QGraphicsView* view, Qt::CursorShape cursor,
                          QGraphicsView::DragMode dragMode)
{
    state->assignProperty(view, "cursor", QCursor(cursor));
    state->assignProperty(view, "dragMode", static_cast<int>(dragMode));
}

} // namespace

GISliceSegmentationEditor::GISliceSegmentationEditor(QWidget* parent)
    : GISliceSegmentationViewer(parent), m_stateMachine(new QStateMachine)
{
    setDraggingEnabled(true);
    buildStateMachine();
    m_highlighting = false;
    m_selectedSegLayerIndex = 0;
    // Enters idle once the event loop runs.
    m_stateMachine->start();
    setInteractive(true);
}

GISliceSegmentationEditor::~GISliceSegmentationEditor() = default;

void GISliceSegmentationEditor::buildStateMachine()
{
    auto* dragging = new QState;
    auto* idle = new QState;
    auto* selecting = new QState;
    assignViewProperties(idle, this, Qt::CrossCursor, QGraphicsView::NoDrag);
    assignViewProperties(dragging, this, Qt::OpenHandCursor, QGraphicsView::ScrollHandDrag);
    assignViewProperties(selecting, this, Qt::PointingHandCursor, QGraphicsView::NoDrag);
    m_stateMachine->addState(idle);
    m_stateMachine->addState(dragging);
    m_stateMachine->addState(selecting);

    // The transitions belong to their source states; they watch the view
    // itself, which gets the keys with the focus or from its window.
    auto* panStarts = new krv::KeyEventTransition(this, QEvent::KeyPress, Qt::Key_Control, idle, dragging);
    auto* panEnds = new krv::KeyEventTransition(this, QEvent::KeyRelease, Qt::Key_Control, dragging, idle);
    auto* selectionStarts = new krv::KeyEventTransition(this, QEvent::KeyPress, Qt::Key_Shift, idle, selecting);
    auto* selectionEnds = new krv::KeyEventTransition(this, QEvent::KeyRelease, Qt::Key_Shift, selecting, idle);
    KRV_ASSERT(connect(panStarts, SIGNAL(triggered()), this, SLOT(stopInteraction())));
    KRV_ASSERT(connect(panEnds, SIGNAL(triggered()), this, SLOT(startInteraction())));
    KRV_ASSERT(connect(selectionStarts, SIGNAL(triggered()), this, SLOT(deselectCurrentItem())));
    KRV_ASSERT(connect(selectionEnds, SIGNAL(triggered()), this, SLOT(selectCurrentItem())));

    m_stateMachine->setInitialState(idle);
}

void GISliceSegmentationEditor::showEvent(QShowEvent* event)
{
    GISliceSegmentationViewer::showEvent(event);
    // The window exists once the view is shown; a view moved into another
    // window watches that one from now on.
    watchKeysOf(window()->windowHandle());
}

void GISliceSegmentationEditor::watchKeysOf(QWindow* keyWindow)
{
    if (keyWindow == m_keyWindow)
        return;
    if (m_keyWindow)
        m_keyWindow->removeEventFilter(this);
    m_keyWindow = keyWindow;
    if (m_keyWindow)
        m_keyWindow->installEventFilter(this);
}

bool GISliceSegmentationEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Every key of the window comes here once, before the widget with the
    // focus gets it.
    if (watched == m_keyWindow && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        takeModifierKey(*static_cast<QKeyEvent*>(event));
    return GISliceSegmentationViewer::eventFilter(watched, event);
}

void GISliceSegmentationEditor::takeModifierKey(const QKeyEvent& event)
{
    if (event.key() != Qt::Key_Shift && event.key() != Qt::Key_Control)
        return;
    // With the focus the view gets the key itself.
    if (QApplication::focusWidget() == this)
        return;
    // A press counts where the pointer is over the B-scan. A release counts
    // anywhere, so that a key let go after the pointer left the view, or
    // after a click gave another widget the focus, ends what its press began;
    // a release that began nothing changes no state.
    if (event.type() == QEvent::KeyPress && !isPointerOverView())
        return;
    // The widget with the focus gets the key as well: the view takes no key
    // from it.
    QKeyEvent copy(event.type(), event.key(), event.modifiers(), event.text(), event.isAutoRepeat(),
                   ushort(event.count()));
    QCoreApplication::sendEvent(this, &copy);
}

bool GISliceSegmentationEditor::isPointerOverView() const
{
    const QWidget* area = viewport();
    return area->isVisible() && area->rect().contains(area->mapFromGlobal(QCursor::pos()));
}

void GISliceSegmentationEditor::buildSegmentation(OCTScanSegPtr segmentation)
{
    m_strokeOpen = false;
    m_selectedSegLayerIndex = -1;
    GISliceSegmentationViewer::buildSegmentation(segmentation);
}

void GISliceSegmentationEditor::setActiveSlice(int index)
{
    m_strokeOpen = false;
    // While Shift is held the index names the layer under the mouse, not the
    // chosen one: the old B-scan's item loses its glow, and releasing Shift
    // makes the index active on whichever B-scan is shown then.
    // Activated here as well, it would be a second layer that a drag moves.
    if (m_highlighting && hasActiveSliceObjects() && isSelectedIndexValid())
        m_sliceObjects[m_currentImgIndex][m_selectedSegLayerIndex]->unhighlight();
    GISliceSegmentationViewer::setActiveSlice(index);
    if (!m_highlighting && index >= 0 && index < m_sliceObjects.size() && m_selectedSegLayerIndex >= 0
        && m_selectedSegLayerIndex < m_sliceObjects[index].size()) {
        // The base has applied the layer visibility to the new B-scan's items.
        const GIObjectPtr& object = m_sliceObjects[index][m_selectedSegLayerIndex];
        if (object->isVisible())
            object->setActive(true);
    }
    m_currentImgIndex = index;
}

void GISliceSegmentationEditor::layerVisibilityChanged(LayerNamePtr layerName, bool visible)
{
    GISliceSegmentationViewer::layerVisibilityChanged(layerName, visible);
    // Clicks would go on moving a boundary that the user cannot see.
    if (!visible && hasActiveSliceObjects() && isSelectedIndexValid()
        && !m_sliceObjects[m_currentImgIndex][m_selectedSegLayerIndex]->isVisible())
        dropChoice();
}

void GISliceSegmentationEditor::dropChoice()
{
    m_strokeOpen = false;
    const GIObjectPtr& object = m_sliceObjects[m_currentImgIndex][m_selectedSegLayerIndex];
    object->unhighlight();
    if (object->isActive())
        object->setActive(false);
    m_selectedSegLayerIndex = -1;
}

bool GISliceSegmentationEditor::isSelectedIndexValid() const
{
    return m_selectedSegLayerIndex >= 0 && m_selectedSegLayerIndex < m_sliceObjects[m_currentImgIndex].size();
}

void GISliceSegmentationEditor::stopInteraction()
{
    m_strokeOpen = false;
    // The layer items get no mouse positions while the view is panned.
    setInteractive(false);
    stopDragging();
}

void GISliceSegmentationEditor::startInteraction()
{
    setInteractive(true);
    stopDragging();
}

void GISliceSegmentationEditor::deselectCurrentItem()
{
    m_strokeOpen = false;
    if (!hasActiveSliceObjects()) {
        std::cout << "GISliceSegmentationEditor::deselectCurrentItem m_currentImgIndex out of bounds" << std::endl;
        return;
    }
    if (isSelectedIndexValid())
        m_sliceObjects[m_currentImgIndex][m_selectedSegLayerIndex]->setActive(false);
    else
        std::cout << "GISliceSegmentationEditor::deselectCurrentItem m_selectedSegLayerIndex out of bounds"
                  << std::endl;
    m_highlighting = true;
}

void GISliceSegmentationEditor::highlightClosestLayer(QPointF point)
{
    if (!hasActiveSliceObjects()) {
        std::cout << "GISliceSegmentationEditor::highlightingClosestLayer with invalid m_currentImgIndex: "
                  << m_currentImgIndex << std::endl;
        return;
    }
    const QList<GIObjectPtr>& objects = m_sliceObjects[m_currentImgIndex];
    if (isSelectedIndexValid())
        objects[m_selectedSegLayerIndex]->unhighlight();
    else
        std::cout << "GISliceSegmentationEditor::highlightingClosestLayer with "
                  << "invalid m_selectedSegLayerIndex: " << m_selectedSegLayerIndex << std::endl;

    // Hidden layers are no candidates; ties go to the later item. With no
    // visible item the first one is chosen.
    double best = FLT_MAX;
    int chosen = 0;
    for (int k = 0; k < objects.size(); ++k) {
        if (!objects[k]->isVisible())
            continue;
        const double distance = objects[k]->distanceTo(point);
        if (distance <= best) {
            best = distance;
            chosen = k;
        }
    }
    if (chosen < objects.size()) {
        objects[chosen]->highlight();
        m_selectedSegLayerIndex = chosen;
    }
}

void GISliceSegmentationEditor::selectCurrentItem()
{
    // A button held since Shift was pressed starts no edit of the new item.
    m_strokeOpen = false;
    if (!hasActiveSliceObjects()) {
        std::cout << "GISliceSegmentationEditor::selectCurrentItem m_currentImgIndex out of bounds" << std::endl;
        return;
    }
    if (!isSelectedIndexValid()) {
        std::cout << "GISliceSegmentationEditor::selectCurrentItem m_selectedSegLayerIndex out of bounds"
                  << std::endl;
        return;
    }
    const GIObjectPtr& object = m_sliceObjects[m_currentImgIndex][m_selectedSegLayerIndex];
    if (!object) {
        std::cout << "GISliceSegmentationEditor::selectCurrentItem selected giobject is null" << std::endl;
        return;
    }
    m_highlighting = false;
    // With no layer shown the choice falls on a hidden item.
    if (!object->isVisible()) {
        std::cout << "GISliceSegmentationEditor::selectCurrentItem selected giobject is hidden" << std::endl;
        dropChoice();
        return;
    }
    object->unhighlight();
    object->setActive(true);
}

void GISliceSegmentationEditor::mousePressEvent(QMouseEvent* event)
{
    // A press while panning starts no stroke, even if Control is let go
    // before the button.
    m_strokeOpen = isInteractive();
    GISliceSegmentationViewer::mousePressEvent(event);
}

void GISliceSegmentationEditor::mouseMoveEvent(QMouseEvent* event)
{
    if (m_strokeOpen)
        GISliceSegmentationViewer::mouseMoveEvent(event);
    else
        krv::GIImageViewer::mouseMoveEvent(event);
    if (m_highlighting)
        highlightClosestLayer(mapToScene(event->pos()));
}

void GISliceSegmentationEditor::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_strokeOpen)
        GISliceSegmentationViewer::mouseReleaseEvent(event);
    else
        krv::GIImageViewer::mouseReleaseEvent(event);
    m_strokeOpen = false;
}

} // namespace krv::oct
