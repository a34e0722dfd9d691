#pragma once

#include "krvGuiExport.h"

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

class QSettings;
class QVariant;

namespace krv {

class SettingsEditorVariantDelegate;

// A settings store as a tree: groups as folders, keys with their type and
// value. Values are edited in place (see SettingsEditorVariantDelegate) and
// written to the store as soon as an edit is committed, also a value typed
// again as it was: writing a setting is the user's word on it (a folder
// named again), which a look that touches nothing is not. A search string
// keeps the keys whose name, or some group's name above them, contains it
// (case-insensitive), with their groups. Items survive a refresh while
// their names still exist, so that the view does not jump.
class KRV_GUI_EXPORT SettingsEditor : public QTreeWidget
{
    Q_OBJECT

public:
    enum Column { NameColumn = 0, TypeColumn = 1, ValueColumn = 2 };

    // The most items the tree shows, keys and groups together: a file of
    // millions of keys took minutes and gigabytes to show, in one group or
    // spread over many. Which ones are shown follows the store's order,
    // each group's groups before its keys.
    static constexpr int maximumShown = 10000;

    // Writes value under key into the store, or removes key with the keys
    // below it where value is invalid.
    using Writer = std::function<void(const QString& key, const QVariant& value)>;
    // Runs a step of the editor's work on its store: a look at a group's
    // groups or keys (which enters the group and leaves it), a value, a
    // sync or a write.
    using Access = std::function<void(const std::function<void()>& step)>;

    explicit SettingsEditor(QWidget* parent = nullptr);
    ~SettingsEditor() override;

    // How the editor's changes reach its store from now on; without a
    // writer (empty) it writes into the store itself. The application's
    // editor writes through the application's settings, which count each
    // write.
    void setWriter(Writer writer);
    // How the editor's steps on its store are run from now on; without an
    // access (empty) each runs as it is. A store that other threads use
    // (the application's) runs each step while no other use of it comes
    // between, so that no read of theirs falls into a group the editor
    // entered.
    void setAccess(Access access);

    // Shows settings; with takeOwnership the editor deletes it later. The
    // store shown before is deleted when the editor owned it.
    virtual void setSettingsObject(QSettings* settings, bool takeOwnership);

    // Stores the string, empties the tree and fills it again.
    void setCurrentSearchString(const QString& search);
    // Writes the value under key into the store and refreshes; nothing
    // without a store.
    void addItem(const QString& key, const QVariant& value);
    // Asks, then removes the current key, or the current group with all its
    // keys, from the store. Refreshes in any case.
    void deleteCurrentItem();
    // The current item's name; empty without a current item.
    QString getCurrentKey() const;
    // The current item's name with its groups, "/"-separated, and a
    // trailing "/" for a group; empty without a current item.
    QString getCurrentCompleteKey() const;
    QSettings* getCurrentSettingsObj() const { return m_settings; }
    // What the tree leaves out: how many keys and groups it shows of how
    // many; empty when it shows all it would show without its bound.
    QString omissionNote() const { return m_omissionNote; }

    QSize sizeHint() const override;

signals:
    // After a refresh that changed what is left out.
    void omissionNoteChanged(const QString& note);

public slots:
    void setAutoRefresh(bool autoRefresh);
    void setFallbacksEnabled(bool enabled);
    // Refreshes unless an item is being edited.
    void maybeRefresh();
    // Writes pending changes, re-reads the store and brings the tree in line.
    void refresh();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Children { Groups, Keys };

    // Writes the value typed into the cell of index under its key.
    void writeTyped(const QModelIndex& index);
    void write(const QString& key, const QVariant& value);
    // Runs step on the store through the access.
    void onStore(const std::function<void()>& step) const;
    // The groups or keys right below group, a complete key (empty for the
    // top), listed in one step that leaves the store's group as it was.
    QStringList childrenOf(const QString& group, Children children) const;
    // The value of a complete key.
    QVariant valueOf(const QString& key) const;
    bool isEditing() const;
    bool matches(const QString& name) const;
    // Brings the children of parent in line with the store's group
    // parentGroup, a complete key (empty for the top).
    void updateChildItems(bool showAll, QTreeWidgetItem* parent, const QString& parentGroup);
    // Whether a group or key below group, a complete key, contains the
    // search string.
    bool someChildWillMatch(const QString& group) const;
    // Takes one item from what the tree may still show; false, with the
    // item counted as left out, when nothing is left.
    bool takeShown();
    // How many items group, a complete key, would show below its own,
    // without the bound.
    qint64 countShowable(const QString& group, bool showAll) const;
    QTreeWidgetItem* createItem(QTreeWidgetItem* parent, int index, const QString& name);
    void updateValue(QTreeWidgetItem* item, const QVariant& value);
    // Deletes the children of parent from index from up to (not with) to.
    static void deleteChildren(QTreeWidgetItem* parent, int from, int to);
    // The item's name, preceded by each group's name and "/".
    static QString completeKey(const QTreeWidgetItem* item);

    QSettings* m_settings = nullptr;
    bool m_ownsSettings = false;
    QTimer m_refreshTimer;
    bool m_autoRefresh = false;
    QIcon m_groupIcon;
    QIcon m_keyIcon;
    QString m_searchString;
    // Of the current refresh: what may still be shown, and what was left out.
    int m_shownLeft = 0;
    qint64 m_leftOut = 0;
    QString m_omissionNote;
    SettingsEditorVariantDelegate* m_delegate;
    Writer m_writer;
    Access m_access;
};

} // namespace krv
