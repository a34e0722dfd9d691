/*
 * Lays out the editor with its tool buttons, search field and omission note, and connects them.
 * The tools hold no settings of their own: each slot passes the request to the editor, which
 * changes the store and refills its tree. Afterwards the slots bring the buttons in line with the
 * current item, which a refill may have removed. The note flows the other way, from the editor's
 * signal into the label.
 */
#include "Widgets/SettingsEditorTree.h"

#include "Base/Resources.h"
#include "Widgets/AddKeyDialog.h"
#include "Widgets/SettingsEditor.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace krv {

// The buttons are made in the initialiser list through toolButton, which needs only the QWidget
// base, already built by then.
SettingsEditorTree::SettingsEditorTree(QWidget* parent)
    : QWidget(parent),
      m_editor(new SettingsEditor(this)),
      m_remove(toolButton("remove", tr("Remove selected key from configuration database"))),
      m_add(toolButton("add", tr("Add a new key to configuration database"))),
      m_search(new QLineEdit(this)),
      m_omissionNote(new QLabel(this))
{
    auto* keys = new QGroupBox(this);
    auto* keyTools = new QHBoxLayout(keys);
    keyTools->addWidget(m_remove);
    keyTools->addWidget(m_add);

    const QString searchTip = tr("Search for keys");
    auto* search = new QGroupBox(this);
    search->setToolTip(searchTip);
    auto* label = new QLabel(tr("Search Key:"), search);
    label->setToolTip(searchTip);
    QToolButton* clear = toolButton("cancel", tr("Clear current search"));
    auto* searchTools = new QHBoxLayout(search);
    searchTools->addWidget(label);
    searchTools->addWidget(m_search);
    searchTools->addWidget(clear);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(keys, 0, 0);
    layout->addWidget(search, 0, 1);
    layout->addWidget(m_editor, 1, 0, 1, 2);
    layout->addWidget(m_omissionNote, 2, 0, 1, 2);
    // The search box takes the spare width, the key tools keep what they need.
    layout->setColumnStretch(1, 20);
    // Group names come from the file: shown as they are, and a long one
    // widens nothing.
    m_omissionNote->setObjectName(QStringLiteral("omissionNote"));
    m_omissionNote->setTextFormat(Qt::PlainText);
    m_omissionNote->setWordWrap(true);
    m_omissionNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_omissionNote->setVisible(false);

    connect(m_remove, SIGNAL(clicked()), this, SLOT(deleteKeySL()));
    connect(m_add, SIGNAL(clicked()), this, SLOT(addKeySL()));
    connect(clear, SIGNAL(clicked()), this, SLOT(clearFindTextSL()));
    // Each change of the text filters at once; there is no separate search step.
    connect(m_search, SIGNAL(textChanged(QString)), this, SLOT(findTextChangedSL(QString)));
    connect(m_editor, SIGNAL(itemSelectionChanged()), this, SLOT(updateUiSL()));
    connect(m_editor, SIGNAL(currentItemChanged(QTreeWidgetItem*, QTreeWidgetItem*)), this, SLOT(updateUiSL()));
    connect(m_editor, SIGNAL(omissionNoteChanged(QString)), this, SLOT(showOmissionNoteSL(QString)));

    setTabOrder(m_search, m_editor);
    m_search->setFocus();
    // Nothing is current yet, so both buttons start disabled.
    updateUiSL();
}

SettingsEditorTree::~SettingsEditorTree() = default;

void SettingsEditorTree::setSettingsObject(QSettings* settings)
{
    m_editor->setSettingsObject(settings, true);
    updateUiSL();
}

// Takes effect only once the editor has a store.
void SettingsEditorTree::showSystemKeys(bool show)
{
    m_editor->setFallbacksEnabled(show);
}

QToolButton* SettingsEditorTree::toolButton(const QString& icon, const QString& toolTip)
{
    auto* button = new QToolButton(this);
    button->setIcon(Resources::icon(icon, ""));
    button->setToolTip(toolTip);
    return button;
}

void SettingsEditorTree::updateUiSL()
{
    const bool hasCurrent = m_editor->currentItem() != nullptr;
    m_remove->setEnabled(hasCurrent);
    m_add->setEnabled(hasCurrent);
}

void SettingsEditorTree::deleteKeySL()
{
    m_editor->deleteCurrentItem();
    updateUiSL();
}

void SettingsEditorTree::addKeySL()
{
    QSettings* settings = m_editor->getCurrentSettingsObj();
    if (!settings)
        return;
    // The dialog starts from the current key: "a/" for a group a with children, "a/b" for a key in
    // it.
    AddKeyDialog dialog(this, settings, m_editor->itemDelegate(), m_editor->getCurrentCompleteKey());
    if (dialog.exec() == QDialog::Accepted)
        m_editor->addItem(dialog.key(), dialog.value());
    updateUiSL();
}

// Refilling empties the tree first, so the current item is lost and the buttons go off until
// another is chosen.
void SettingsEditorTree::findTextChangedSL(QString string)
{
    m_editor->setCurrentSearchString(string);
    updateUiSL();
}

void SettingsEditorTree::clearFindTextSL()
{
    // Without the blocker, clearing the field would send textChanged and fill the tree a second
    // time. The direct call also refills the tree when the field was already empty, where no
    // signal would come.
    const QSignalBlocker quiet(m_search);
    m_search->clear();
    m_editor->setCurrentSearchString(QString());
    updateUiSL();
}

void SettingsEditorTree::showOmissionNoteSL(const QString& note)
{
    m_omissionNote->setText(note);
    m_omissionNote->setToolTip(note);
    // An empty note takes no room in the layout.
    m_omissionNote->setVisible(!note.isEmpty());
}

} // namespace krv
