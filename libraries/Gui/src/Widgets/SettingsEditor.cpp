/*
 * Fills a tree from a settings store and carries typed values back into it. Each refresh syncs the
 * store, then walks it group by group, matching what it finds against the items already in the
 * tree, so that only differences create or delete items. Looks at the store run as short steps
 * through one access function, while changes pass through a single write function that may hand
 * them to a writer instead. An edit arrives from the delegate as a signal once the new value lies
 * in the item. The search string and the bound on shown items are both applied during the walk,
 * not afterwards.
 */
#include "Widgets/SettingsEditor.h"

#include "Base/Resources.h"
#include "Widgets/SettingsEditorVariantDelegate.h"

#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSet>
#include <QSettings>
#include <QStyle>
#include <QVector>

#include <algorithm>

namespace krv {

namespace {

// The children an item had before it is brought in line with the store,
// found by name without a search along the list for every name: a group
// of ten thousand keys would take seconds, of forty thousand minutes.
// Children are taken in their order; those before a taken one are passed
// over for good.
class EarlierChildren
{
public:
    // Positions are those the children have now, before any of them is moved or deleted. They are
    // never adjusted later; the caller keeps its own divider for where a child stands in the
    // changing list.
    explicit EarlierChildren(const QTreeWidgetItem* parent)
    {
        for (int i = 0; i < parent->childCount(); ++i)
            m_positions[parent->child(i)->text(SettingsEditor::NameColumn)].at.append(i);
    }

    // The position of the first child named name that is neither taken nor
    // passed over; -1 when there is none.
    int find(const QString& name)
    {
        // With children a, b, c, d and a store that now lists a, c, d, taking a sets m_next to 1.
        // Then find("c") gives 2, and take(2) returns 1, the number of children (b) to delete
        // before c.
        const auto found = m_positions.find(name);
        if (found == m_positions.end())
            return -1;
        Positions& positions = *found;
        // Each head only moves forward, so all searches for one name together pass its positions
        // once. This also drops a child already taken, whose position lies below m_next.
        while (positions.head < positions.at.size() && positions.at[positions.head] < m_next)
            ++positions.head;
        return positions.head < positions.at.size() ? positions.at[positions.head] : -1;
    }

    // Takes the child at position; the number of children passed over on
    // the way.
    int take(int position)
    {
        const int passed = position - m_next;
        m_next = position + 1;
        return passed;
    }

private:
    // The ascending positions of the children of one name, with head at the first that may still
    // be free.
    struct Positions
    {
        QVector<int> at;
        int head = 0;
    };

    QHash<QString, Positions> m_positions;
    int m_next = 0;
};

// The complete key of name in group (a complete key, empty for the top).
QString below(const QString& group, const QString& name)
{
    return group.isEmpty() ? name : group + QLatin1Char('/') + name;
}

} // namespace

// The timer gets its interval here but does not run yet: it needs both a store and automatic
// refresh, whichever of setSettingsObject and setAutoRefresh comes last.
SettingsEditor::SettingsEditor(QWidget* parent)
    : QTreeWidget(parent), m_delegate(new SettingsEditorVariantDelegate(this))
{
    setItemDelegate(m_delegate);
    setHeaderLabels({tr("Setting"), tr("Type"), tr("Value")});
    header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    header()->setSectionResizeMode(ValueColumn, QHeaderView::Stretch);

    // The tree draws an open item with the On state, so a group's folder opens and closes with it.
    m_groupIcon.addPixmap(style()->standardPixmap(QStyle::SP_DirClosedIcon), QIcon::Normal, QIcon::Off);
    m_groupIcon.addPixmap(style()->standardPixmap(QStyle::SP_DirOpenIcon), QIcon::Normal, QIcon::On);
    m_keyIcon.addPixmap(style()->standardPixmap(QStyle::SP_FileIcon));

    m_refreshTimer.setInterval(2000);
    connect(&m_refreshTimer, SIGNAL(timeout()), this, SLOT(maybeRefresh()));
    connect(m_delegate, &SettingsEditorVariantDelegate::valueTyped, this, &SettingsEditor::writeTyped);
}

SettingsEditor::~SettingsEditor() = default;

void SettingsEditor::setWriter(Writer writer)
{
    m_writer = std::move(writer);
}

void SettingsEditor::setAccess(Access access)
{
    m_access = std::move(access);
}

// The access must run step before it returns: childrenOf and valueOf capture their result by
// reference and return it right after.
void SettingsEditor::onStore(const std::function<void()>& step) const
{
    if (m_access)
        m_access(step);
    else
        step();
}

QStringList SettingsEditor::childrenOf(const QString& group, Children children) const
{
    QStringList found;
    // Entering the group, listing and leaving it form one step. Split up, another user of the
    // store could read while it stands inside the group.
    onStore([&] {
        m_settings->beginGroup(group);
        found = children == Children::Groups ? m_settings->childGroups() : m_settings->childKeys();
        m_settings->endGroup();
    });
    return found;
}

QVariant SettingsEditor::valueOf(const QString& key) const
{
    QVariant value;
    onStore([&] { value = m_settings->value(key); });
    return value;
}

// The one way to the store for edits, additions and removals. A writer replaces the access here as
// well: it is called directly, so any holding of the store is its own task.
void SettingsEditor::write(const QString& key, const QVariant& value)
{
    if (m_writer) {
        m_writer(key, value);
        return;
    }
    onStore([&] {
        if (value.isValid())
            m_settings->setValue(key, value);
        else
            m_settings->remove(key);
    });
}

void SettingsEditor::setSettingsObject(QSettings* settings, bool takeOwnership)
{
    // Giving the same store again must not delete it, as it is used further below.
    if (m_ownsSettings && settings != m_settings)
        delete m_settings;
    m_settings = settings;
    m_ownsSettings = settings && takeOwnership;
    clear();
    if (!m_settings) {
        m_refreshTimer.stop();
        return;
    }
    // As a child of the editor the store is deleted with it, which is why the destructor has
    // nothing to do.
    if (takeOwnership)
        m_settings->setParent(this);
    refresh();
    if (m_autoRefresh)
        m_refreshTimer.start();
}

void SettingsEditor::setCurrentSearchString(const QString& search)
{
    m_searchString = search;
    // A refresh keeps earlier items without testing their names again, so those found by the
    // previous string have to go first.
    clear();
    refresh();
}

void SettingsEditor::addItem(const QString& key, const QVariant& value)
{
    if (!m_settings)
        return;
    // An invalid value removes the key, as in write.
    write(key, value);
    refresh();
}

void SettingsEditor::deleteCurrentItem()
{
    if (currentItem() && m_settings) {
        // Copied before the box opens: its event loop lets the refresh timer run, which may delete
        // the current item.
        const QString key = getCurrentCompleteKey();
        QMessageBox box;
        box.setText(tr("Delete the following key from configuration:"));
        box.setInformativeText(key);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setIconPixmap(Resources::icon("delete", "").pixmap(50));
        if (box.exec() == QMessageBox::Yes)
            write(key, QVariant());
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
    // Only children tell a group here, so a key "a/b" comes back as it is and a group a with
    // children as "a/".
    return completeKey(item) + (item->childCount() > 0 ? QStringLiteral("/") : QString());
}

QSize SettingsEditor::sizeHint() const
{
    return {800, 600};
}

void SettingsEditor::setAutoRefresh(bool autoRefresh)
{
    // Remembered without a store too; setSettingsObject then starts the timer.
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
    // Unlike automatic refresh, the choice is not remembered without a store, so the store has to
    // be set first.
    if (!m_settings)
        return;
    onStore([&] { m_settings->setFallbacksEnabled(enabled); });
    refresh();
}

// A refresh can delete or rewrite the item under an open editor, so the timer comes through here.
void SettingsEditor::maybeRefresh()
{
    if (!isEditing())
        refresh();
}

void SettingsEditor::refresh()
{
    if (!m_settings)
        return;
    onStore([this] { m_settings->sync(); });
    // Both counters start anew with each refresh and are shared by the whole recursion, so the
    // bound holds for the tree and not for each group.
    m_shownLeft = maximumShown;
    m_leftOut = 0;
    updateChildItems(m_searchString.isEmpty(), invisibleRootItem(), QString());
    // With 10005 keys at the top and no groups, m_shownLeft ends at 0 and m_leftOut at 5: the
    // first 10000 of 10005.
    const QString note =
        m_leftOut == 0
            ? QString()
            : tr("Showing the first %1 of %2 keys and groups; %3 are left out. Search to find them.")
                  .arg(maximumShown - m_shownLeft)
                  .arg(maximumShown - m_shownLeft + m_leftOut)
                  .arg(m_leftOut);
    if (note != m_omissionNote) {
        m_omissionNote = note;
        emit omissionNoteChanged(m_omissionNote);
    }
}

bool SettingsEditor::event(QEvent* event)
{
    // Coming back to the window shows outside changes at once instead of at the next timer tick.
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

// Runs after the delegate has stored the new value in the item, so the item's data is what was
// typed.
void SettingsEditor::writeTyped(const QModelIndex& index)
{
    // The delegate may edit other views' cells.
    QTreeWidgetItem* item = index.model() == model() ? itemFromIndex(index) : nullptr;
    if (!item || !m_settings)
        return;
    const QVariant value = item->data(ValueColumn, Qt::UserRole);
    // Groups carry no value, and an invalid one would remove the key.
    if (!value.isValid())
        return;
    write(completeKey(item), value);
    // This may delete item, so nothing may use it afterwards.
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

// One pass over the store's names, groups first and then keys, moves the divider down the child
// list. Each name either takes an earlier child, deleting those passed over, or inserts a new one
// at the divider. Names that come in a new order cost their old items, which are created again.
void SettingsEditor::updateChildItems(bool showAll, QTreeWidgetItem* parent, const QString& parentGroup)
{
    // Children from the divider on are what is left of the previous fill,
    // in its order; those before it are done.
    int divider = 0;
    EarlierChildren earlier(parent);
    QHash<QString, QTreeWidgetItem*> done;
    const auto takeEarlier = [&](int position) {
        deleteChildren(parent, divider, divider + earlier.take(position));
        QTreeWidgetItem* child = parent->child(divider);
        done.insert(child->text(NameColumn), child);
        ++divider;
        return child;
    };
    const auto create = [&](const QString& name) {
        QTreeWidgetItem* child = createItem(parent, divider, name);
        done.insert(name, child);
        ++divider;
        return child;
    };

    for (const QString& group : childrenOf(parentGroup, Children::Groups)) {
        // An empty name (a key "a//b" in the file) opens the same group
        // again: entering it would never end.
        if (group.isEmpty())
            continue;
        const int position = earlier.find(group);
        // Once a group's name matches, everything below it is shown, whatever its own name.
        const bool showAllBelow = showAll || matches(group);
        // An item already there was made under the current search string, which spares the walk
        // through its subtree.
        if (position < 0 && !showAllBelow && !someChildWillMatch(below(parentGroup, group)))
            continue;
        if (!takeShown()) {
            // Left out with everything below it.
            m_leftOut += countShowable(below(parentGroup, group), showAllBelow);
            // The null entry tells the key loop that a key of this name was left out with the
            // group, so it is not counted twice.
            done.insert(group, nullptr);
            continue;
        }
        QTreeWidgetItem* child = nullptr;
        if (position >= 0) {
            // The child may have been a plain key until now, so its type and value are emptied. If
            // the key still exists beside the group, the key loop fills them again.
            child = takeEarlier(position);
            child->setText(TypeColumn, QString());
            child->setText(ValueColumn, QString());
            child->setData(ValueColumn, Qt::UserRole, QVariant());
        } else {
            child = create(group);
        }
        child->setIcon(NameColumn, m_groupIcon);
        updateChildItems(showAllBelow, child, below(parentGroup, group));
        child->setExpanded(true);
    }

    for (const QString& key : childrenOf(parentGroup, Children::Keys)) {
        // An empty name (a key "a/" in the file) can be neither read nor
        // written.
        if (key.isEmpty())
            continue;
        // A group of the same name shows the value, or was left out with
        // it.
        const auto group = done.constFind(key);
        QTreeWidgetItem* child = group == done.cend() ? nullptr : *group;
        if (group != done.cend() && !child)
            continue;
        if (!child) {
            const int position = earlier.find(key);
            if (position < 0 && !showAll && !matches(key))
                continue;
            if (!takeShown())
                continue;
            if (position >= 0) {
                child = takeEarlier(position);
                // The item was a group before and is now only a key, so what hung below it is gone
                // from the store.
                qDeleteAll(child->takeChildren());
            } else {
                child = create(key);
            }
            child->setIcon(NameColumn, m_keyIcon);
        }
        updateValue(child, valueOf(below(parentGroup, key)));
    }

    // Whatever the pass did not take no longer exists in the store or fell beyond the bound.
    deleteChildren(parent, divider, parent->childCount());
}

// Goes depth first and stops at the first match; without one it visits the whole subtree.
bool SettingsEditor::someChildWillMatch(const QString& group) const
{
    for (const QString& child : childrenOf(group, Children::Groups)) {
        if (!child.isEmpty() && (matches(child) || someChildWillMatch(below(group, child))))
            return true;
    }
    const QStringList keys = childrenOf(group, Children::Keys);
    return std::any_of(keys.begin(), keys.end(), [this](const QString& key) { return matches(key); });
}

bool SettingsEditor::takeShown()
{
    if (m_shownLeft == 0) {
        ++m_leftOut;
        return false;
    }
    --m_shownLeft;
    return true;
}

// Follows the choices of updateChildItems without creating items, so the two must change together.
// With everything shown, a group holding keys x and y and a group z with one key counts 2 + 1 + 1
// = 4.
qint64 SettingsEditor::countShowable(const QString& group, bool showAll) const
{
    qint64 count = 0;
    QSet<QString> groups;
    for (const QString& child : childrenOf(group, Children::Groups)) {
        if (child.isEmpty())
            continue;
        const bool showAllBelow = showAll || matches(child);
        if (showAllBelow || someChildWillMatch(below(group, child))) {
            groups.insert(child);
            count += 1 + countShowable(below(group, child), showAllBelow);
        }
    }
    for (const QString& key : childrenOf(group, Children::Keys)) {
        // A key that shares its name with a counted group shares its item too.
        if (!key.isEmpty() && !groups.contains(key) && (showAll || matches(key)))
            ++count;
    }
    return count;
}

QTreeWidgetItem* SettingsEditor::createItem(QTreeWidgetItem* parent, int index, const QString& name)
{
    auto* item = new QTreeWidgetItem;
    item->setText(NameColumn, name);
    // This holds for the whole row; the delegate decides which cells open an editor.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    parent->insertChild(index, item);
    return item;
}

void SettingsEditor::updateValue(QTreeWidgetItem* item, const QVariant& value)
{
    item->setText(TypeColumn, value.isValid() ? QString::fromLatin1(value.typeName()) : QStringLiteral("Invalid"));
    item->setText(ValueColumn, SettingsEditorVariantDelegate::displayText(value));
    // The typed value is kept beside its text, since the delegate picks the editor's pattern and
    // the type to convert to from it.
    item->setData(ValueColumn, Qt::UserRole, value);
}

void SettingsEditor::deleteChildren(QTreeWidgetItem* parent, int from, int to)
{
    // From the back, so that no child is moved up for each one taken.
    for (int i = to - 1; i >= from; --i)
        delete parent->takeChild(i);
}

QString SettingsEditor::completeKey(const QTreeWidgetItem* item)
{
    QString key = item->text(NameColumn);
    // Top-level items have no parent, so the hidden root adds nothing: b in a gives "a/b".
    for (const QTreeWidgetItem* group = item->parent(); group; group = group->parent())
        key = group->text(NameColumn) + "/" + key;
    return key;
}

} // namespace krv
