/*
 * Builds a text browser inside a main widget and loads the first help page right in the
 * constructor, after checking that the page exists as a resource. activate() and deactivate() are
 * empty, since nothing is loaded or released per visit.
 */
#include "OCTHelpModule.h"

#include "Base/Exception.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace krv::oct {

namespace {

const QString firstPage = QStringLiteral("qrc:/help/html/introduction.html");

} // namespace

OCTHelpModule::OCTHelpModule(QString name)
    : QtAppModule(std::move(name), false), m_browser(new QTextBrowser), m_mainWidget(new QWidget)
{
    auto* layout = new QVBoxLayout(m_mainWidget);
    m_browser->setReadOnly(true);
    m_browser->setAcceptRichText(true);
    m_browser->setOpenExternalLinks(true);
    layout->addWidget(m_browser);
    showFirstPage();
}

OCTHelpModule::~OCTHelpModule()
{
    // The QPointer turns null if a Qt parent has already deleted the widget, and deleting null
    // does nothing.
    delete m_mainWidget.data();
}

void OCTHelpModule::showFirstPage()
{
    try {
        // The browser shows an empty page without a word when the page is
        // missing; a build without the pages is told instead.
        const QUrl page(firstPage);
        // QFileInfo knows resources by a leading colon, not by the qrc scheme: the path
        // /help/html/introduction.html is looked up as :/help/html/introduction.html.
        if (!QFileInfo::exists(QLatin1Char(':') + page.path()))
            throw krv::IOFailure(QStringLiteral("The help page %1 is not part of this program.").arg(page.toString()));
        m_browser->setSource(page);
    } catch (const krv::Exception& failure) {
        QMessageBox::critical(m_mainWidget, tr("Loading Help Error"),
                              tr("Loading the HTML failed:\n") + QString::fromStdString(failure.what()),
                              QMessageBox::Ok);
    }
}

void OCTHelpModule::activate()
{
}

void OCTHelpModule::deactivate()
{
}

QWidget* OCTHelpModule::getMainWidget()
{
    return m_mainWidget.data();
}

} // namespace krv::oct
