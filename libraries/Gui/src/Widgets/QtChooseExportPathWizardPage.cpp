/*
 * Builds a wizard page that asks for an export folder and lets the user go on only if it exists.
 * Typing and browsing both lead to handleTextEdited(), which stores the verdict, sets the message
 * and announces the change; the wizard then asks isComplete(). The verdict dates from the last
 * edit, so a folder deleted afterwards is not noticed.
 */
#include "Widgets/QtChooseExportPathWizardPage.h"

#include "Base/UserDialogs.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

QtChooseExportPathWizardPage::QtChooseExportPathWizardPage()
{
    setTitle(tr("Choose Export Folder"));
    auto* label = new QLabel(tr("Please select the folder to export to:"), this);
    label->setWordWrap(true);

    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("exportPath"));
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(QStringLiteral("browseButton"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Path"), this));
    row->addWidget(m_lineEdit);
    row->addWidget(browse);

    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->setWordWrap(true);
    QPalette palette = m_messageLabel->palette();
    // Set for all three groups, so that the message stays red when the window loses the focus or
    // the page is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, Qt::red);
    m_messageLabel->setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(row);
    layout->addWidget(m_messageLabel);

    const QStringList homes = QStandardPaths::standardLocations(QStandardPaths::HomeLocation);
    m_lineEdit->setText(homes.isEmpty() ? QString() : homes.first());

    connect(browse, SIGNAL(clicked()), this, SLOT(handleBrowseButtonClicked()));
    connect(m_lineEdit, SIGNAL(textEdited(QString)), this, SLOT(handleTextEdited(QString)));
    // Lets other pages read the path with field("exportPath"). The name has no trailing asterisk,
    // so the field is not mandatory; completeness is decided by isComplete() alone.
    registerField(QStringLiteral("exportPath"), m_lineEdit);
    // Checks the prefilled home folder, so the page starts with the right message and state before
    // any edit.
    handleTextEdited(m_lineEdit->text());
}

QtChooseExportPathWizardPage::~QtChooseExportPathWizardPage() = default;

void QtChooseExportPathWizardPage::handleBrowseButtonClicked()
{
    const QString chosen =
        krv::UserDialogs::getExistingDirectory(this, tr("Choose Export Directory"), m_lineEdit->text());
    // A cancelled dialog returns an empty text; the path entered before stays.
    if (chosen.isEmpty())
        return;
    m_lineEdit->setText(chosen);
    // Set by code, the text announces no edit: the check runs here.
    handleTextEdited(chosen);
}

// A path to an existing file fails as well as a missing one, with the same message.
void QtChooseExportPathWizardPage::handleTextEdited(QString text)
{
    // An empty text names no folder (a relative one would be taken from
    // wherever the program was started).
    m_complete = !text.isEmpty() && QFileInfo(text).isDir();
    m_messageLabel->setText(m_complete ? QString() : tr("Directory does not exist."));
    // Must come after m_complete is set, because the wizard answers the signal by calling
    // isComplete() to enable or disable its buttons.
    emit completeChanged();
}

bool QtChooseExportPathWizardPage::isComplete() const
{
    return m_complete;
}
