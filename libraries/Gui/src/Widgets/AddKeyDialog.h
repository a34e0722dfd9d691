#pragma once

#include "krvGuiExport.h"

#include <QDialog>
#include <QSet>
#include <QString>
#include <QVariant>

class QAbstractItemDelegate;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSettings;

namespace krv {

// Asks for the name and type of a new settings key. "Add" is enabled only
// for a name that is free: no key or group of the store has it, and it
// names a key, not a group (no trailing "/").
class KRV_GUI_EXPORT AddKeyDialog : public QDialog
{
    Q_OBJECT

public:
    // key is the initial text; the delegate is not used.
    AddKeyDialog(QWidget* parent, QSettings* settings, QAbstractItemDelegate* delegate, const QString& key);
    ~AddKeyDialog() override;

    // The entered name, as the store will file it.
    QString key() const;
    // The chosen type's initial value.
    QVariant value() const;

private slots:
    void validateInputSL(QString text);

private:
    void addPrototypes();
    // Every key of the store and every group above one.
    static QSet<QString> takenNames(QSettings* settings);
    // As the store files a key: without empty sections.
    static QString normalized(const QString& key);

    QLineEdit* m_key;
    QComboBox* m_type;
    QPushButton* m_add;
    QSet<QString> m_taken;
};

} // namespace krv
