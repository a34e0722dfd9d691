#pragma once

#include "krvGuiExport.h"

#include <QString>
#include <QWidget>

// Base of the widgets with which the user switches modules. The application
// connects a selector to the module list: the list's announcements reach
// the slots below, and the signals below ask the list to act. The main
// window places the selector on the side of the module area its position
// names, and owns it from then on.
class KRV_GUI_EXPORT QtModuleSelector : public QWidget
{
    Q_OBJECT

public:
    // Any int is a value of the type: a position that is none of these
    // leaves the selector unplaced.
    enum Position : int { Left = 0, Right = 1, Top = 2, Bottom = 3 };

    explicit QtModuleSelector(Position position = Top);
    ~QtModuleSelector() override;

public slots:
    virtual void addModule(QString name, int index) = 0;
    virtual void moduleActivated(QString name, int index) = 0;
    virtual void moduleDeactivated(QString name, int index) = 0;
    virtual void moduleDisabled(QString name, int index) = 0;
    virtual void moduleEnabled(QString name, int index) = 0;
    virtual Position getPosition();

signals:
    void activateModule(QString name);
    void activateModule(int index);
    void deactivateAllModules();
    void nextModule();
    void previousModule();
    void enableModule(QString name);
    void enableModule(int index);
    void disableModule(QString name);
    void disableModule(int index);

private:
    Position m_position;
};
