#pragma once

#include "AppBase/QtAppModule.h"

#include <QPointer>
#include <QString>

class QTextBrowser;
class QWidget;

namespace krv::oct {

// The user guide, the last tab: HTML pages compiled into the program and
// browsed inside the tab. Links between the pages stay in the tab; a link
// that leaves the pages opens in the system's web browser. The page shown
// last stays when the user leaves the tab and comes back.
class OCTHelpModule : public QtAppModule
{
    Q_OBJECT

public:
    // Opens the introduction; when it cannot be shown, says so in a
    // critical box and the tab stays empty.
    explicit OCTHelpModule(QString name);
    ~OCTHelpModule() override;

public slots:
    void activate() override;
    void deactivate() override;
    QWidget* getMainWidget() override;

private:
    void showFirstPage();

    // Owned by the main widget.
    QPointer<QTextBrowser> m_browser;
    QPointer<QWidget> m_mainWidget;
};

} // namespace krv::oct
