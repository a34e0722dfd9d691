#pragma once

#include "krvGuiExport.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QSettings;
class QToolButton;

namespace krv {

class SettingsEditor;

// The settings editor with its tools: remove and add a key, and a search
// field that narrows the tree to the keys whose names contain the text.
// Under the tree, a note says which groups show only some of their keys.
class KRV_GUI_EXPORT SettingsEditorTree : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsEditorTree(QWidget* parent = nullptr);
    ~SettingsEditorTree() override;

    // Hands settings to the editor, which takes ownership.
    virtual void setSettingsObject(QSettings* settings);
    // Switches the store's fallbacks (the system-wide settings) on or off.
    void showSystemKeys(bool show);
    SettingsEditor* editor() const { return m_editor; }

private slots:
    // The key tools act on the current item: enabled only with one.
    void updateUiSL();
    void deleteKeySL();
    void addKeySL();
    void findTextChangedSL(QString string);
    void clearFindTextSL();
    void showOmissionNoteSL(const QString& note);

private:
    QToolButton* toolButton(const QString& icon, const QString& toolTip);

    SettingsEditor* m_editor;
    QToolButton* m_remove;
    QToolButton* m_add;
    QLineEdit* m_search;
    QLabel* m_omissionNote;
};

} // namespace krv
