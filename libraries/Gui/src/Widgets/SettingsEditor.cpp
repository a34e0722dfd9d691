#include "Widgets/SettingsEditor.h"

#include "Base/Resources.h"
#include "Widgets/SettingsEditorVariantDelegate.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSettings>
#include <QStyle>

#include <algorithm>

namespace krv {

SettingsEditor::SettingsEditor(QWidget* parent)
    : QTreeWidget(parent), m_delegate(new SettingsEditorVariantDelegate(this))
{
    setItemDelegate(m_delegate);
    setHeaderLabels({tr("Setting"), tr("Type"), tr("Value")});
    header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    header()->setSectionResizeMode(ValueColumn, QHeaderView::Stretch);

    m_groupIcon.addPixmap(style()->standardPixmap(QStyle::SP_DirClosedIcon), QIcon::Normal, QIcon::Off);
    m_groupIcon.addPixmap(style()->standardPixmap(QStyle::SP_DirOpenIcon), QIcon::Normal, QIcon::On);
    m_keyIcon.addPixmap(style()->standardPixmap(QStyle::SP_FileIcon));

    m_refreshTimer.setInterval(2000);
    connect(&m_refreshTimer, SIGNAL(timeout()), this, SLOT(maybeRefresh()));
}

SettingsEditor::~SettingsEditor() = default;

void SettingsEditor::setSettingsObject(QSettings* settings, bool takeOwnership)
{
    if (m_ownsSettings && settings != m_settings)
        delete m_settings;
    m_settings = settings;
    m_ownsSettings = settings && takeOwnership;
    clear();
    if (!m_settings) {
        m_refreshTimer.stop();
        return;
    }
    if (takeOwnership)
        m_settings->setParent(this);
    refresh();
    if (m_autoRefresh)
        m_refreshTimer.start();
}

void SettingsEditor::setCurrentSearchString(const QString& search)
{
    m_searchString = search;
    clear();
    refresh();
}

void SettingsEditor::addItem(const QString& key, const QVariant& value)
{
    if (!m_settings)
        return;
    m_settings->setValue(key, value);
    refresh();
}

void SettingsEditor::deleteCurrentItem()
{
    if (currentItem() && m_settings) {
        const QString key = getCurrentCompleteKey();
        QMessageBox box;
        box.setText(tr("Delete the following key from configuration:"));
        box.setInformativeText(key);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setIconPixmap(Resources::icon("delete", "").pixmap(50));
        if (box.exec() == QMessageBox::Yes)
            m_settings->remove(key);
    }
    refresh();
}

QString SettingsEditor::getCurrentKey() const
{
    const QTreeWidgetItem* item = currentItem();
    return item ? item->text(NameColumn) : QString();
}

QString SettingsEditor::getCurrentCompleteKey() const
{
    const QTreeWidgetItem* item = currentItem();
    if (!item)
        return QString();
    return completeKey(item) + (item->childCount() > 0 ? QStringLiteral("/") : QString());
}

QSize SettingsEditor::sizeHint() const
{
    return {800, 600};
}

void SettingsEditor::setAutoRefresh(bool autoRefresh)
{
    m_autoRefresh = autoRefresh;
    if (!m_settings)
        return;
    if (m_autoRefresh) {
        maybeRefresh();
        m_refreshTimer.start();
    } else {
        m_refreshTimer.stop();
    }
}

void SettingsEditor::setFallbacksEnabled(bool enabled)
{
    if (!m_settings)
        return;
    m_settings->setFallbacksEnabled(enabled);
    refresh();
}

void SettingsEditor::maybeRefresh()
{
    if (!isEditing())
        refresh();
}

void SettingsEditor::refresh()
{
    if (!m_settings)
        return;
    // The tree is brought in line with the store, not the other way round.
    disconnect(this, SIGNAL(itemChanged(QTreeWidgetItem*, int)), this, SLOT(updateSetting(QTreeWidgetItem*)));
    m_settings->sync();
    updateChildItems(m_searchString.isEmpty(), invisibleRootItem());
    connect(this, SIGNAL(itemChanged(QTreeWidgetItem*, int)), this, SLOT(updateSetting(QTreeWidgetItem*)));
}

bool SettingsEditor::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && isActiveWindow() && m_autoRefresh && !isEditing())
        refresh();
    return QTreeWidget::event(event);
}

void SettingsEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Delete) || event->matches(QKeySequence::Back)) {
        deleteCurrentItem();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void SettingsEditor::updateSetting(QTreeWidgetItem* item)
{
    const QVariant value = item->data(ValueColumn, Qt::UserRole);
    // Groups carry no value, and an invalid one would be stored as such.
    if (!m_settings || !value.isValid())
        return;
    m_settings->setValue(completeKey(item), value);
    if (m_autoRefresh)
        refresh();
}

bool SettingsEditor::isEditing() const
{
    return state() == QAbstractItemView::EditingState;
}

bool SettingsEditor::matches(const QString& name) const
{
    return name.contains(m_searchString, Qt::CaseInsensitive);
}

void SettingsEditor::updateChildItems(bool showAll, QTreeWidgetItem* parent)
{
    int divider = 0;
    for (const QString& group : m_settings->childGroups()) {
        QTreeWidgetItem* child = nullptr;
        const int index = childIndex(parent, group, divider);
        if (index >= 0) {
            child = parent->child(index);
            child->setText(TypeColumn, QString());
            child->setText(ValueColumn, QString());
            child->setData(ValueColumn, Qt::UserRole, QVariant());
            deleteChildren(parent, divider, index);
        } else if (showAll || matches(group) || someChildWillMatch(group)) {
            child = createItem(parent, divider, group);
        } else {
            continue;
        }
        child->setIcon(NameColumn, m_groupIcon);
        ++divider;
        m_settings->beginGroup(group);
        updateChildItems(showAll || matches(group), child);
        m_settings->endGroup();
        child->setExpanded(true);
    }

    for (const QString& key : m_settings->childKeys()) {
        QTreeWidgetItem* child = nullptr;
        const int index = childIndex(parent, key, 0);
        if (index >= 0 && index < divider) {
            child = parent->child(index);
        } else if (index >= divider) {
            child = parent->child(index);
            qDeleteAll(child->takeChildren());
            deleteChildren(parent, divider, index);
            child->setIcon(NameColumn, m_keyIcon);
            ++divider;
        } else if (showAll || matches(key)) {
            child = createItem(parent, divider, key);
            child->setIcon(NameColumn, m_keyIcon);
            ++divider;
        } else {
            continue;
        }
        updateValue(child, m_settings->value(key));
    }

    deleteChildren(parent, divider, parent->childCount());
}

bool SettingsEditor::someChildWillMatch(const QString& group) const
{
    m_settings->beginGroup(group);
    bool found = false;
    for (const QString& child : m_settings->childGroups()) {
        if (matches(child) || someChildWillMatch(child)) {
            found = true;
            break;
        }
    }
    if (!found) {
        const QStringList keys = m_settings->childKeys();
        found = std::any_of(keys.begin(), keys.end(), [this](const QString& key) { return matches(key); });
    }
    m_settings->endGroup();
    return found;
}

QTreeWidgetItem* SettingsEditor::createItem(QTreeWidgetItem* parent, int index, const QString& name)
{
    auto* item = new QTreeWidgetItem;
    item->setText(NameColumn, name);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    parent->insertChild(index, item);
    return item;
}

void SettingsEditor::updateValue(QTreeWidgetItem* item, const QVariant& value)
{
    item->setText(TypeColumn, value.isValid() ? QString::fromLatin1(value.typeName()) : QStringLiteral("Invalid"));
    item->setText(ValueColumn, SettingsEditorVariantDelegate::displayText(value));
    item->setData(ValueColumn, Qt::UserRole, value);
}

int SettingsEditor::childIndex(QTreeWidgetItem* parent, const QString& name, int from)
{
    for (int i = from; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(NameColumn) == name)
            return i;
    }
    return -1;
}

void SettingsEditor::deleteChildren(QTreeWidgetItem* parent, int from, int to)
{
    for (int i = from; i < to; ++i)
        delete parent->takeChild(from);
}

QString SettingsEditor::completeKey(const QTreeWidgetItem* item)
{
    QString key = item->text(NameColumn);
    for (const QTreeWidgetItem* group = item->parent(); group; group = group->parent())
        key = group->text(NameColumn) + "/" + key;
    return key;
}

} // namespace krv
