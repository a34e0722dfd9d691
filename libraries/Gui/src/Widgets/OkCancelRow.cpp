#include "Widgets/OkCancelRow.h"

#include "Base/Resources.h"

#include <QBoxLayout>
#include <QDialog>
#include <QToolButton>

namespace {

QToolButton* toolButton(const QString& text, const QString& icon, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(Resources::icon(icon, QString()));
    // The drawn icons alone do not say which button does what.
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

} // namespace

namespace krv {

void addOkCancelRow(QDialog* dialog, QBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->addSpacing(2);
    QToolButton* ok = toolButton(QDialog::tr("Ok"), QStringLiteral("Ok"), dialog);
    QToolButton* cancel = toolButton(QDialog::tr("Cancel"), QStringLiteral("Cancel"), dialog);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    QObject::connect(ok, SIGNAL(clicked()), dialog, SLOT(accept()));
    QObject::connect(cancel, SIGNAL(clicked()), dialog, SLOT(reject()));
}

} // namespace krv
