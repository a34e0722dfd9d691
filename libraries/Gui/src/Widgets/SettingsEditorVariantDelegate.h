#pragma once

#include "krvGuiExport.h"

#include <QHash>
#include <QItemDelegate>
#include <QRegExp>

class QVariant;

namespace krv {

// Edits the values of the settings editor's value column in a line edit
// that only takes text of the value's type, and writes the typed value back
// into the item (display text and, under Qt::UserRole, the value).
class KRV_GUI_EXPORT SettingsEditorVariantDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    // The column that holds the values.
    static constexpr int valueColumn = 2;

    explicit SettingsEditorVariantDelegate(QObject* parent = nullptr);
    ~SettingsEditorVariantDelegate() override;

    // A value the user cannot edit is painted disabled.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // Only edited text that is acceptable for the type is written; text
    // that gives no value of the type (an invalid date, a number that does
    // not parse) is dropped. Each value written is reported (valueTyped).
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    static bool isSupportedType(int type);
    static QString displayText(const QVariant& value);

signals:
    // The value typed into the cell of index was written into it, also
    // where it is the value the cell had: the model tells no change then,
    // but the user confirmed the value all the same.
    void valueTyped(const QModelIndex& index) const;

private:
    // The value that text stands for, of the previous value's type;
    // invalid when it stands for none.
    QVariant parsedValue(const QString& text, const QVariant& previous) const;
    // The numbers captured by the type's pattern from text.
    QStringList captures(int type, const QString& text) const;
    static bool isEditableValue(const QModelIndex& index);

    // The pattern of each type that has one.
    QHash<int, QRegExp> m_patterns;
};

} // namespace krv
