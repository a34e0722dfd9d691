#pragma once

#include "krvGuiExport.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QStackedWidget;
class QWidget;
class QtQuadView;

namespace krv {

class Control;

// The process-wide registry of controls and owner of the work area's
// window: a stack whose page 0 is a full-size area for one control and whose
// page 1 is the quad view. Controls register by name, place their widgets
// into view cells (resource positions) or the full-size area, and are shown
// and hidden by name; the list keeps track of the current control, the one
// whose cell has the focus, and frees the cells of controls that are
// hidden, become invalid or are removed. Failures are logged on "ERROR" and
// reported by the results; nothing throws. GUI thread only.
class KRV_GUI_EXPORT ControlList : public QObject
{
    Q_OBJECT

public:
    // The view cells; callers may compute a position, so any int is a value
    // of the type and occupyResource refuses those outside 0 to 3.
    enum ResourcePosition : int { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };

    // The list, made on first use together with its window; a quad view
    // that has been deleted is made again.
    static ControlList* instance();

    ~ControlList() override;

    ControlList(const ControlList&) = delete;
    ControlList& operator=(const ControlList&) = delete;

    // hideControl for every registered name, in name order.
    void hideAll();

    // Puts the control's widget into the view cell and shows the viewer
    // page. width and height (0 to 1) are the part of the viewer the
    // control wants for that cell; they become its shares when it is next
    // shown. A control that held the cell before is hidden.
    bool occupyResource(const ResourcePosition& position, Control* control, QWidget* widget, float width,
                        float height);
    // Puts the control's widget into the full-size area and shows that page;
    // a null control only clears the area.
    bool occupyResource(Control* control, QWidget* widget);

    // Null when the name is not registered.
    Control* getControl(const std::string& name) const;
    bool isControlValid(const std::string& name) const;
    int getNumberOfControls() const;
    // The index-th name in name order with its valid flag; the empty name,
    // and valid untouched, outside 0 to count - 1.
    const std::string& getControlNameAtIndex(bool& valid, int index) const;
    // Null when the viewer is gone.
    QtQuadView* getViewer() const;
    QWidget* getWindow() const;

    // Forwarded to the viewer; the first size, in per mille, also becomes
    // the shares of the current control.
    void setViewerDimensions(const QSize& r0, const QSize& r1, const QSize& r2, const QSize& r3);
    void viewerDimensions(QSize& r0, QSize& r1, QSize& r2, QSize& r3);

signals:
    void controlHidden(QString label);
    void controlAdded(QString label);
    void controlRemoved(QString label);
    void controlsRemoved();
    void currentControlChanged(QString label);
    void controlAppeared(QString label);

public slots:
    // Refuses a name that is registered already.
    bool addControl(krv::Control* control);
    void removeControl(krv::Control* control);
    bool hideControl(QString controlName);
    bool showControl(QString controlName);
    void freeResource(int index);
    // Frees the control's cells (and the full-size area when it holds it)
    // without hiding it: what a control's own hide() calls.
    void freeResourcesOf(const krv::Control* control);

private slots:
    void currentControlChangedSL(int index);
    void controlInvalidSlt(krv::ControlList* controlList, krv::Control* control);
    void controlValidSlt(krv::ControlList* controlList, krv::Control* control);
    void controlRemoveSlt(krv::ControlList* controlList, krv::Control* control);

private:
    // A registered control and the shares of the viewer it asked for, in
    // percent: of the width for the left column, of the height for the
    // upper row.
    struct ControlItem
    {
        Control* control = nullptr;
        bool valid = false;
        int verticalShare = 50;
        int horizontalShare = 50;
    };
    using controlerT = std::pair<int, Control*>;

    ControlList();

    void createWindow();
    void createViewer();

    ControlItem* findItem(const std::string& name) const;
    ControlItem* findItem(const Control* control) const;
    const std::string& currentName() const;
    bool occupies(const controlerT& cell, const Control* control) const;

    void controlInvalid(Control* control);
    void controlValid(Control* control);

    // Deletes the cell's widget and frees the cell.
    void cleanControler(std::vector<controlerT>::iterator index);
    // Frees every cell the control occupies.
    void cleanCellsOf(const Control* control);
    // Calls hide() of every control occupying a cell and frees the cells.
    void hideCellControls();
    // Takes the full-size widget of the control (of any control when null)
    // out of the area; with hide set, hides that control and forgets it.
    void clearFullScreen(const Control* control, bool hide);
    void showPage(int page);

    static ControlList* m_instance;

    QPointer<QStackedWidget> m_widgetStack;
    QPointer<QWidget> m_fullSizeWidget;
    QPointer<QtQuadView> m_viewer;
    std::map<std::string, std::unique_ptr<ControlItem>> m_controlList;
    std::vector<controlerT> m_controlerAssignment;
    std::pair<Control*, QPointer<QWidget>> m_currentFullScrenControl;
    const std::string m_invalidName;
    ControlItem* m_currentControl = nullptr;
};

} // namespace krv
