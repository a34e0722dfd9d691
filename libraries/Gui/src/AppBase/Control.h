#pragma once

#include "krvGuiExport.h"

#include <QObject>

#include <string>

namespace krv {

// A named piece of user interface that a module shows in the work area.
// A control does not lay itself out: it registers with the control list
// under its name and, when shown, asks the list for quad-view cells or the
// full-size area for its widgets.
class KRV_GUI_EXPORT Control : public QObject
{
    Q_OBJECT

public:
    explicit Control(std::string name);
    ~Control() override;

    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& getName() const { return m_name; }
    std::string name() const { return m_name; }

public slots:
    // Whether the control can be shown now (its data is there).
    virtual bool isValid() = 0;
    // Places its widgets through the control list and makes them visible.
    virtual void show() = 0;
    // Makes its widgets invisible; a control frees its cells here
    // (ControlList::freeResourcesOf).
    virtual void hide() = 0;

private:
    const std::string m_name;
};

} // namespace krv
