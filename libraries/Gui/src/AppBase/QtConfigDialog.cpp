/*
 * Builds a set of tabs from the data items it is handed and settles them together when the dialog
 * closes. The constructor lays out and connects the buttons first; addTab() then asks DataFactory
 * for an editor per item and connects that editor to Ok and Cancel too. On closing, accept() and
 * reject() get the editors back from the tab widget through tabWidgets(), so no second list has to
 * be kept in step.
 */
#include "AppBase/QtConfigDialog.h"

#include "AppBase/ModuleConfig.h"
#include "AppBase/QtAboutDialog.h"
#include "AppBase/QtAppModuleProxy.h"
#include "AppBase/QtModuleList.h"
#include "DataUtils/DataFactory.h"
#include "DataUtils/QtDataConfigurationWidget.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

QtConfigDialog::QtConfigDialog(DataPointer<AppBaseConfig> config, QtModuleList* modules, QWidget*)
    : QDialog(nullptr), m_tabs(new QTabWidget(this))
{
    setWindowTitle(tr("Configuration"));
    // Every tab's title stays readable: the dialog widens instead of
    // scrolling the tabs.
    m_tabs->tabBar()->setUsesScrollButtons(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* about = new QPushButton(tr("About"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    auto* ok = new QPushButton(tr("Ok"), this);
    ok->setDefault(true);
    buttons->addWidget(about);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // Qt calls directly connected slots in the order of connection. Connecting accept() and
    // reject() before the addTab() calls below is what makes the dialog act before the editors'
    // own handlers.
    connect(about, SIGNAL(clicked()), this, SLOT(showAboutDialog()));
    connect(cancel, SIGNAL(clicked()), this, SLOT(reject()));
    connect(ok, SIGNAL(clicked()), this, SLOT(accept()));

    if (config)
        addTab(config.get(), tr("Application Configuration"), ok, cancel);
    if (QtAppModuleProxy* current = modules ? modules->currentModuleProxy() : nullptr) {
        const QString name = current->moduleName();
        addTab(current->moduleGeneralOptions().get(), name + QStringLiteral(" General Options"), ok, cancel);
        addTab(current->moduleConfiguration().get(), name + QStringLiteral(" Configuration"), ok, cancel);
    }
}

QtConfigDialog::~QtConfigDialog() = default;

void QtConfigDialog::addTab(Data* item, const QString& title, QPushButton* ok, QPushButton* cancel)
{
    // The editor is created without a parent; adding it to the tab widget hands over ownership. An
    // item without an editor gets no tab.
    QtDataConfigurationWidget* widget = DataFactory::configurationWidget(item, nullptr);
    if (!widget)
        return;
    m_tabs->addTab(widget, title);
    // With the editor as context object, the connection ends when the editor is destroyed, so the
    // captured pointer is not used after that.
    connect(ok, &QPushButton::clicked, widget, [widget] { widget->ok(); });
    connect(cancel, &QPushButton::clicked, widget, [widget] { widget->cancel(); });
}

QList<QtDataConfigurationWidget*> QtConfigDialog::tabWidgets() const
{
    QList<QtDataConfigurationWidget*> widgets;
    for (int tab = 0; tab < m_tabs->count(); ++tab) {
        if (auto* widget = qobject_cast<QtDataConfigurationWidget*>(m_tabs->widget(tab)))
            widgets << widget;
    }
    return widgets;
}

void QtConfigDialog::showAboutDialog()
{
    QtAboutDialog about(this);
    about.exec();
}

void QtConfigDialog::accept()
{
    for (QtDataConfigurationWidget* widget : tabWidgets())
        widget->ok();
    QDialog::accept();
}

// Escape and the window's close button arrive here without a click on Cancel, so in those cases
// this loop alone cancels the editors.
void QtConfigDialog::reject()
{
    for (QtDataConfigurationWidget* widget : tabWidgets())
        widget->cancel();
    QDialog::reject();
}
