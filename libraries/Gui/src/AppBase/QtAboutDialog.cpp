/*
 * Shows one rich-text label and an OK button that closes the dialog. The text is put together by a
 * static function, so it can be had without a dialog.
 */
#include "AppBase/QtAboutDialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The program may name its own version; otherwise the framework's stands
// for it, since both are released together.
QString programVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(KRV_VERSION) : version;
}

} // namespace

QtAboutDialog::QtAboutDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("About:") + QCoreApplication::applicationName());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    auto* text = new QLabel(aboutText(), this);
    text->setObjectName(QStringLiteral("aboutText"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* ok = new QPushButton(tr("OK"), this);
    // As the default button it also answers the Enter key.
    ok->setDefault(true);
    connect(ok, SIGNAL(clicked()), this, SLOT(accept()));
    layout->addWidget(ok);
}

QtAboutDialog::~QtAboutDialog() = default;

QString QtAboutDialog::aboutText()
{
    // Name and version are escaped because the label reads the text as rich text, where a "<" in
    // them would start a tag. The build time is that of compiling this source file. QT_VERSION_STR
    // is fixed at compile time, whereas qVersion() asks the library loaded at run time, so the two
    // can differ.
    return QStringLiteral("<qt><center><h1>") + QCoreApplication::applicationName().toHtmlEscaped() +
           QStringLiteral("</h1>") + tr("Version %1").arg(programVersion().toHtmlEscaped()) +
           QStringLiteral("<br>Generated ") + QStringLiteral(__DATE__ " " __TIME__) +
           QStringLiteral("</center><h2>Library information</h2><h3>Qt</h3>Compiled against Version: ") +
           QStringLiteral(QT_VERSION_STR) + QStringLiteral("<br>Running with Version: ") +
           QString::fromLatin1(qVersion()) + QStringLiteral("</qt>");
}
