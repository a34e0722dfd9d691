#include "Widgets/SettingsEditorDialog.h"

#include "Base/Settings.h"
#include "Widgets/SettingsEditor.h"
#include "Widgets/SettingsEditorTreeKorvelGUIApps.h"

#include <QGridLayout>
#include <QPushButton>

namespace krv {

SettingsEditorDialog::SettingsEditorDialog(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(tr("Application Configuration Editor"));
    // Every thread reads the one store of the application: each step of the
    // editor on it runs while the store is held, from its first look on.
    const Settings::Held held = Settings::hold();
    auto* tree = new SettingsEditorTreeKorvelGUIApps(&held.store(), this, [](const std::function<void()>& step) {
        const Settings::Held each = Settings::hold();
        step();
    });
    auto* ok = new QPushButton(tr("Ok"), this);
    auto* layout = new QGridLayout(this);
    layout->addWidget(tree, 0, 0, 1, 3);
    layout->addWidget(ok, 1, 2);
    connect(ok, SIGNAL(clicked()), this, SLOT(accept()));
    tree->showSystemKeys(false);
    // Through the application's settings, which count each write: a
    // repository folder's value typed again names that folder again.
    tree->editor()->setWriter([](const QString& key, const QVariant& value) {
        if (value.isValid())
            Settings::set(key, value);
        else
            Settings::remove(key);
    });
}

SettingsEditorDialog::~SettingsEditorDialog() = default;

} // namespace krv
