#include "Widgets/SettingsEditorDialog.h"

#include "Base/Settings.h"
#include "Widgets/SettingsEditorTreeKorvelGUIApps.h"

#include <QGridLayout>
#include <QPushButton>

namespace krv {

SettingsEditorDialog::SettingsEditorDialog(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(tr("Application Configuration Editor"));
    auto* tree = new SettingsEditorTreeKorvelGUIApps(Settings::getSettingsDB(), this);
    auto* ok = new QPushButton(tr("Ok"), this);
    auto* layout = new QGridLayout(this);
    layout->addWidget(tree, 0, 0, 1, 3);
    layout->addWidget(ok, 1, 2);
    connect(ok, SIGNAL(clicked()), this, SLOT(accept()));
    tree->showSystemKeys(false);
}

SettingsEditorDialog::~SettingsEditorDialog() = default;

} // namespace krv
