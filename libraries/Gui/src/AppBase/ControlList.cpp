/*
 * Decides which registered control is on screen and where its widgets sit: in cells of the quad
 * view or in one full-size area, the two pages of a stacked widget. showControl() puts that stack
 * into the main window and calls the control's show(), which asks occupyResource() for its places.
 * Hiding calls the control's hide() and then releases what it still holds. Because show() and
 * hide() can call back into the list, the order of state changes around them matters.
 */
#include "AppBase/ControlList.h"

#include "AppBase/AppBase.h"
#include "AppBase/Control.h"
#include "AppBase/QtQVViewFrame.h"
#include "AppBase/QtQuadView.h"
#include "Base/LogLine.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

namespace krv {

namespace {

// Page numbers in the stack. createWindow() has to insert page 0 before createViewer() inserts
// page 1, or the viewer would land at index 0.
constexpr int fullSizePage = 0;
constexpr int viewerPage = 1;

// Lets the main window put the list's window into its module area. The
// window is known to the facade as a plain widget; it offers
// occupyWindow(krv::ControlList*) as a slot.
void embedInMainWindow(ControlList* list)
{
    // The slot is looked up by name at run time. The direct connection lets the embedding finish
    // before showControl() goes on to show the control.
    AppBase* application = AppBase::instance();
    QWidget* window = application ? application->getMainWindow() : nullptr;
    if (window)
        QMetaObject::invokeMethod(window, "occupyWindow", Qt::DirectConnection, Q_ARG(krv::ControlList*, list));
}

} // namespace

// Never deleted: the list and its window live until the process ends.
ControlList* ControlList::m_instance = nullptr;

ControlList::ControlList() = default;

ControlList* ControlList::instance()
{
    if (!m_instance)
        m_instance = new ControlList;
    // Checked on every call, because the stack can be deleted together with the main window that
    // took it. The viewer is checked second: it is a child of the stack and goes with it.
    if (!m_instance->m_widgetStack)
        m_instance->createWindow();
    if (!m_instance->m_viewer)
        m_instance->createViewer();
    return m_instance;
}

void ControlList::createWindow()
{
    m_widgetStack = new QStackedWidget;
    m_fullSizeWidget = new QWidget;
    auto* layout = new QVBoxLayout(m_fullSizeWidget);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    m_widgetStack->insertWidget(fullSizePage, m_fullSizeWidget);
    m_currentFullScrenControl = {nullptr, nullptr};
}

void ControlList::createViewer()
{
    m_viewer = new QtQuadView(m_widgetStack);
    m_widgetStack->insertWidget(viewerPage, m_viewer);
    connect(m_viewer, SIGNAL(currentViewChanged(int)), this, SLOT(currentControlChangedSL(int)));
    // The cells of a viewer that is gone went with it: the new viewer's
    // cells start free.
    m_controlerAssignment.clear();
    for (int cell = 0; cell < m_viewer->getNumberOfViews(); ++cell)
        m_controlerAssignment.emplace_back(cell, nullptr);
}

ControlList::~ControlList()
{
    hideCellControls();
    clearFullScreen(nullptr, true);
    m_currentControl = nullptr;
    m_controlList.clear();
    emit controlsRemoved();
    // Once embedded, the stack belongs to its parent widget, which deletes it; only a stack
    // without a parent is deleted here.
    if (m_widgetStack && !m_widgetStack->parent())
        delete m_widgetStack.data();
    if (m_instance == this)
        m_instance = nullptr;
}

// ---- lookup ---------------------------------------------------------------

ControlList::ControlItem* ControlList::findItem(const std::string& name) const
{
    const auto found = m_controlList.find(name);
    return found == m_controlList.end() ? nullptr : found->second.get();
}

ControlList::ControlItem* ControlList::findItem(const Control* control) const
{
    if (!control)
        return nullptr;
    ControlItem* item = findItem(control->getName());
    // A control refused under a name that another one holds is not that one.
    return item && item->control == control ? item : nullptr;
}

const std::string& ControlList::currentName() const
{
    return m_currentControl ? m_currentControl->control->getName() : m_invalidName;
}

bool ControlList::occupies(const controlerT& cell, const Control* control) const
{
    // A null control occupies nothing; otherwise it would match the free cells, whose control is
    // null too.
    return control && cell.second == control;
}

Control* ControlList::getControl(const std::string& name) const
{
    const ControlItem* item = findItem(name);
    return item ? item->control : nullptr;
}

bool ControlList::isControlValid(const std::string& name) const
{
    const ControlItem* item = findItem(name);
    return item && item->valid;
}

int ControlList::getNumberOfControls() const
{
    return static_cast<int>(m_controlList.size());
}

const std::string& ControlList::getControlNameAtIndex(bool& valid, int index) const
{
    if (index < 0 || index >= getNumberOfControls())
        return m_invalidName;
    const auto entry = std::next(m_controlList.begin(), index);
    valid = entry->second->valid;
    return entry->first;
}

QtQuadView* ControlList::getViewer() const
{
    return m_viewer;
}

QWidget* ControlList::getWindow() const
{
    return m_widgetStack;
}

// ---- registration ---------------------------------------------------------

bool ControlList::addControl(Control* control)
{
    if (!control)
        return false;
    const std::string& name = control->getName();
    if (findItem(name)) {
        KRV_ERROR << "control with name: " << name << " already exist";
        return false;
    }
    // The item lives on the heap, so pointers to it, such as m_currentControl, stay good while
    // other entries come and go.
    auto item = std::make_unique<ControlItem>();
    item->control = control;
    ControlItem& added = *item;
    m_controlList.emplace(name, std::move(item));
    // Asked once the item is entered. A control that is not ready is registered all the same, but
    // without controlAdded; controlValid() later announces it with controlAppeared.
    if (control->isValid()) {
        added.valid = true;
        emit controlAdded(QString::fromStdString(name));
    }
    return true;
}

void ControlList::removeControl(Control* control)
{
    if (!control)
        return;
    const std::string name = control->getName();
    if (findItem(control)) {
        for (auto cell = m_controlerAssignment.begin(); cell != m_controlerAssignment.end(); ++cell) {
            if (occupies(*cell, control)) {
                // hideControl() also clears m_currentControl and announces that, so wasCurrent
                // below mainly catches a control that was current without a cell, as in the
                // full-size area.
                hideControl(QString::fromStdString(name));
                cleanControler(cell);
            }
        }
        // Looked up again: hiding runs the control's own code.
        const auto entry = m_controlList.find(name);
        if (entry != m_controlList.end() && entry->second->control == control) {
            // m_currentControl points at the item that erase() destroys, so it is compared and
            // cleared first. The signal waits until the entry is gone, so that receivers find the
            // list without it.
            const bool wasCurrent = m_currentControl == entry->second.get();
            if (wasCurrent)
                m_currentControl = nullptr;
            m_controlList.erase(entry);
            if (wasCurrent)
                emit currentControlChanged(QString::fromStdString(m_invalidName));
        }
        emit controlRemoved(QString::fromStdString(name));
        emit controlsRemoved();
    }
    // Compared by address, so this also reaches a control that holds the area without being
    // registered.
    if (m_currentFullScrenControl.first == control)
        clearFullScreen(control, true);
}

void ControlList::controlInvalid(Control* control)
{
    ControlItem* item = findItem(control);
    if (!item)
        return;
    for (auto cell = m_controlerAssignment.begin(); cell != m_controlerAssignment.end(); ++cell) {
        if (occupies(*cell, control)) {
            KRV_INFO << "Remove widget: " << cell->first;
            control->hide();
            cleanControler(cell);
        }
    }
    // From here on showControl() and the cell form of occupyResource() refuse the control until
    // controlValid() is called; its entry stays.
    item->valid = false;
    emit controlHidden(QString::fromStdString(control->getName()));
    if (m_currentFullScrenControl.first == control)
        clearFullScreen(control, true);
}

void ControlList::controlValid(Control* control)
{
    ControlItem* item = findItem(control);
    if (!item)
        return;
    item->valid = true;
    emit controlAppeared(QString::fromStdString(control->getName()));
}

void ControlList::controlInvalidSlt(ControlList* controlList, Control* control)
{
    if (controlList)
        controlList->controlInvalid(control);
}

void ControlList::controlValidSlt(ControlList* controlList, Control* control)
{
    if (controlList)
        controlList->controlValid(control);
}

void ControlList::controlRemoveSlt(ControlList* controlList, Control* control)
{
    if (controlList)
        controlList->removeControl(control);
}

// ---- showing and hiding ---------------------------------------------------

bool ControlList::showControl(QString controlName)
{
    const std::string name = controlName.toStdString();
    if (m_currentControl && m_currentControl->control->getName() == name)
        return true;

    bool shown = false;
    ControlItem* item = findItem(name);
    if (item && item->valid) {
        embedInMainWindow(this);
        // Set before show(), so that the control's own calls into the list already find it
        // current.
        m_currentControl = item;
        item->control->show();
        if (m_viewer) {
            // Has to follow show(), in which occupyResource() works out the shares; earlier, those
            // of the previous show would be applied.
            m_viewer->setViewDimension(item->horizontalShare, item->verticalShare);
            for (const controlerT& cell : m_controlerAssignment) {
                if (occupies(cell, item->control))
                    m_viewer->setFocus(cell.first);
            }
        }
        shown = true;
    } else {
        if (m_viewer)
            m_viewer->setFocus(-1);
        m_currentControl = nullptr;
    }

    if (m_viewer)
        m_viewer->update();
    // Asked again instead of using shown, since the control's show() and the viewer's
    // currentViewChanged signal can have changed it meanwhile.
    if (m_currentControl) {
        emit currentControlChanged(controlName);
        emit controlAppeared(controlName);
    } else {
        emit currentControlChanged(QString::fromStdString(m_invalidName));
    }
    return shown;
}

bool ControlList::hideControl(QString controlName)
{
    const std::string name = controlName.toStdString();
    KRV_INFO << "Hide control: " << name;
    m_currentControl = nullptr;
    if (m_viewer)
        m_viewer->setFocus(-1);
    if (ControlItem* item = findItem(name)) {
        Control* control = item->control;
        control->hide();
        // Frees whatever cells the control's hide() left taken, for a control that does not call
        // freeResourcesOf() itself.
        cleanCellsOf(control);
        // freeResourcesOf() takes the widget out but leaves the control noted as holder. This
        // drops the holder and calls hide() once more, so a control has to stand two hide() calls
        // in a row.
        if (m_currentFullScrenControl.first == control)
            clearFullScreen(control, true);
    }
    if (m_viewer)
        m_viewer->update();
    emit currentControlChanged(QString::fromStdString(m_invalidName));
    emit controlHidden(controlName);
    return true;
}

void ControlList::hideAll()
{
    // The names are copied first, because hideControl() runs control code and sends signals that
    // may change the map while it is walked.
    std::vector<std::string> names;
    for (const auto& entry : m_controlList)
        names.push_back(entry.first);
    for (const std::string& name : names)
        hideControl(QString::fromStdString(name));
}

void ControlList::currentControlChangedSL(int index)
{
    // A free cell, or an index outside the cells such as -1, leaves no control current, and the
    // signal then carries m_invalidName.
    m_currentControl = nullptr;
    if (index >= 0 && index < static_cast<int>(m_controlerAssignment.size())) {
        const auto cell = std::find_if(m_controlerAssignment.begin(), m_controlerAssignment.end(),
                                       [index](const controlerT& entry) { return entry.first == index; });
        if (cell != m_controlerAssignment.end() && cell->second)
            m_currentControl = findItem(cell->second);
    }
    emit currentControlChanged(QString::fromStdString(currentName()));
}

// ---- cells and the full-size area ------------------------------------------

void ControlList::showPage(int page)
{
    if (m_widgetStack && m_widgetStack->currentIndex() != page)
        m_widgetStack->setCurrentIndex(page);
}

bool ControlList::occupyResource(const ResourcePosition& position, Control* control, QWidget* widget,
                                 float width, float height)
{
    showPage(viewerPage);
    // A control that moves from the full-size area to a cell gives up the area first. This runs
    // its hide(), which after the assignment below could free the cell just taken.
    if (control && m_currentFullScrenControl.first == control)
        clearFullScreen(control, true);

    const auto refuse = [](const char* message) {
        KRV_ERROR << message;
        return false;
    };
    if (!m_viewer)
        return refuse("No valid controler attached");
    const int cellIndex = static_cast<int>(position);
    if (cellIndex < 0 || cellIndex > 3)
        return refuse("Undefined position");
    if (!control)
        return refuse("Undefined control");
    if (!widget)
        return refuse("Undefined widget");
    // Written as a negated range test so that NaN, which fails each of these comparisons, is
    // refused as well.
    if (!(width >= 0.0f && width <= 1.0f && height >= 0.0f && height <= 1.0f))
        return refuse("Width and/or height parameter are wrong");
    ControlItem* item = findItem(control);
    if (!item)
        return refuse("Cannot find controlItem");
    if (!item->valid)
        return refuse("ControlItem is not valid");

    const bool leftColumn = position == UpperLeft || position == LowerLeft;
    const bool upperRow = position == UpperLeft || position == UpperRight;
    // The shares are those of the left column and the upper row in per cent, whichever cell is
    // asked for. A width of 0.25 and a height of 0.5 give 25 and 50 for UpperLeft, but 75 and 50
    // for LowerRight.
    item->horizontalShare = static_cast<int>((leftColumn ? width : 1.0f - width) * 100.0f);
    item->verticalShare = static_cast<int>((upperRow ? height : 1.0f - height) * 100.0f);

    const auto cell = std::find_if(m_controlerAssignment.begin(), m_controlerAssignment.end(),
                                   [cellIndex](const controlerT& entry) { return entry.first == cellIndex; });
    if (cell == m_controlerAssignment.end())
        return refuse("Undefined position");
    // The earlier holder loses all its cells, not only this one. Its own hide() is called instead
    // of hideControl(), which would clear the m_currentControl that showControl() has just set for
    // the new control.
    if (cell->second && cell->second != control) {
        Control* previous = cell->second;
        previous->hide();
        cleanCellsOf(previous);
    }
    cell->second = control;

    QtQVViewFrame* frame = m_viewer->getView(cellIndex);
    widget->setParent(frame);
    frame->cellLayout()->addWidget(widget);
    frame->update();
    return true;
}

bool ControlList::occupyResource(Control* control, QWidget* widget)
{
    showPage(fullSizePage);
    // One control at a time: the area is cleared of the control's own
    // earlier widget, and another control that held it is hidden as the
    // earlier holder of a cell is.
    if (m_currentFullScrenControl.first)
        clearFullScreen(nullptr, control && m_currentFullScrenControl.first != control);
    // A null control only empties the area: the old widget is taken out, while its control is not
    // hidden and stays noted as holder.
    if (!control)
        return true;
    if (!widget || !m_fullSizeWidget) {
        KRV_ERROR << "Undefined widget";
        return false;
    }
    m_currentFullScrenControl = {control, widget};
    widget->setParent(m_fullSizeWidget);
    auto* layout = static_cast<QBoxLayout*>(m_fullSizeWidget->layout());
    layout->addWidget(widget);
    layout->setSpacing(0);
    // From the 10 on all sides set in createWindow(), this leaves left 10, top 0, right 10 and
    // bottom 2; later calls change nothing more.
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), 0, margins.right(), 2);
    m_fullSizeWidget->update();
    return true;
}

void ControlList::freeResource(int index)
{
    if (!m_viewer || index < 0 || index >= m_viewer->getNumberOfViews())
        return;
    for (auto cell = m_controlerAssignment.begin(); cell != m_controlerAssignment.end(); ++cell) {
        if (cell->first == index)
            cleanControler(cell);
    }
}

void ControlList::freeResourcesOf(const Control* control)
{
    if (m_viewer)
        cleanCellsOf(control);
    // Controls call this from their hide(), so the area is cleared without hiding the control
    // again. A null control clears the area for whoever holds it, but frees no cells.
    if (!control || m_currentFullScrenControl.first == control)
        clearFullScreen(nullptr, false);
}

void ControlList::cleanControler(std::vector<controlerT>::iterator index)
{
    std::cout << "void krv::ControlList::cleanControler( std::vector<controlerT>::iterator index )" << std::endl;
    if (m_viewer)
        m_viewer->removeWidget(index->first);
    index->second = nullptr;
}

void ControlList::cleanCellsOf(const Control* control)
{
    for (auto cell = m_controlerAssignment.begin(); cell != m_controlerAssignment.end(); ++cell) {
        if (occupies(*cell, control))
            cleanControler(cell);
    }
}

void ControlList::hideCellControls()
{
    for (auto cell = m_controlerAssignment.begin(); cell != m_controlerAssignment.end(); ++cell) {
        if (cell->second) {
            cell->second->hide();
            cleanControler(cell);
        }
    }
}

void ControlList::clearFullScreen(const Control* control, bool hide)
{
    Control* holder = m_currentFullScrenControl.first;
    if (!holder || (control && control != holder))
        return;
    if (QWidget* widget = m_currentFullScrenControl.second) {
        if (m_fullSizeWidget) {
            disconnect(widget, nullptr, m_fullSizeWidget, nullptr);
            if (QLayout* layout = m_fullSizeWidget->layout())
                layout->removeWidget(widget);
        }
        widget->close();
        // Without a parent the widget is no longer deleted with the area, and its control can
        // place it again.
        widget->setParent(nullptr);
        m_currentFullScrenControl.second = nullptr;
    }
    if (hide) {
        // Cleared before hide(), so that a freeResourcesOf() call from there finds no holder left.
        // With hide false the holder stays noted, now without a widget.
        m_currentFullScrenControl.first = nullptr;
        holder->hide();
    }
}

// ---- viewer dimensions ----------------------------------------------------

void ControlList::setViewerDimensions(const QSize& r0, const QSize& r1, const QSize& r2, const QSize& r3)
{
    if (!m_viewer) {
        KRV_ERROR << "Viewer is not defined.";
        return;
    }
    if (m_currentControl) {
        // Shares the viewer refuses would be refused again at every show:
        // the control gets the equal cells the viewer falls back to.
        const bool taken = QtQuadView::dimensionsAddUp(r0, r1, r2, r3);
        // Kept with the control so that the next showControl() applies the same shares. An
        // accepted r0 of 600 by 400 gives 60 for the left column and 40 for the upper row.
        m_currentControl->horizontalShare = taken ? r0.width() / 10 : 50;
        m_currentControl->verticalShare = taken ? r0.height() / 10 : 50;
    }
    m_viewer->setViewerDimensions(r0, r1, r2, r3);
}

void ControlList::viewerDimensions(QSize& r0, QSize& r1, QSize& r2, QSize& r3)
{
    if (m_viewer)
        m_viewer->viewerDimensions(r0, r1, r2, r3);
}

} // namespace krv
