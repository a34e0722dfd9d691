/*
 * Frames a configuration widget with an optional name editor and a row of buttons, and turns the
 * buttons into signals for the surrounding dialog. ok() checks the name first, then asks the
 * framed widget to take over its values, and reports accepted and finished only when both succeed.
 * cancel() reports rejected and finished and writes nothing itself. The name goes straight through
 * the caller's pointer, so that variable must live as long as OK can be pressed.
 */
#include "DataUtils/QtDecoratedDataConfigurationWidget.h"

#include "DataUtils/DataFactory.h"
#include "DataUtils/QtDataConfigurationWidget.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

QtDecoratedDataConfigurationWidget::QtDecoratedDataConfigurationWidget(QtDataConfigurationWidget* widget,
                                                                       QString* name, QWidget* parent,
                                                                       Qt::WindowFlags flags)
    : QWidget(parent, flags), m_widget(widget), m_name(name)
{
    auto* layout = new QVBoxLayout(this);

    // Without a name variable no editor is made; m_nameEdit stays null and ok() skips the name
    // check.
    if (m_name) {
        auto* nameBox = new QGroupBox(tr("Item Name:"), this);
        auto* nameLayout = new QVBoxLayout(nameBox);
        m_nameEdit = new QLineEdit(*m_name, nameBox);
        nameLayout->addWidget(m_nameEdit);
        layout->addWidget(nameBox);
    }

    auto* settingsBox = new QGroupBox(tr("Item Settings:"), this);
    auto* settingsLayout = new QVBoxLayout(settingsBox);
    // A null widget leaves the settings box empty, and ok() then depends on the name alone.
    if (m_widget) {
        m_widget->setParent(settingsBox);
        settingsLayout->addWidget(m_widget);
    }
    layout->addWidget(settingsBox);

    auto* buttons = new QHBoxLayout;
    if (m_widget && m_widget->canSaveAsDefault()) {
        auto* defaultsButton = new QPushButton(tr("Save as default"), this);
        connect(defaultsButton, SIGNAL(clicked()), this, SLOT(defaults()));
        buttons->addWidget(defaultsButton);
    }
    buttons->addStretch();
    auto* okButton = new QPushButton(tr("OK"), this);
    // Return in an editor accepts the item; without this the dialog would
    // make the first button the default, which may be "Save as default".
    okButton->setDefault(true);
    connect(okButton, SIGNAL(clicked()), this, SLOT(ok()));
    buttons->addWidget(okButton);
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    connect(cancelButton, SIGNAL(clicked()), this, SLOT(cancel()));
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
}

QtDecoratedDataConfigurationWidget::~QtDecoratedDataConfigurationWidget() = default;

QString QtDecoratedDataConfigurationWidget::cleanedName(const QString& text)
{
    // simplified() trims the ends and shrinks each run of white space to one space, so the loop
    // puts in one "_" per gap: "  left   knee " becomes "left_knee".
    QString name = text.simplified();
    for (QChar& character : name) {
        if (character.isSpace())
            character = QLatin1Char('_');
    }
    return name;
}

void QtDecoratedDataConfigurationWidget::ok()
{
    if (m_nameEdit) {
        const QString entered = m_nameEdit->text();
        // A name of blanks only would be stored as an empty id.
        if (cleanedName(entered).isEmpty() || !DataFactory::isValidId(entered)) {
            QMessageBox::critical(this, tr("Invalid Id!"), tr("The id you gave is invalid!"), QMessageBox::Ok);
            return;
        }
        *m_name = cleanedName(entered);
    }
    // When the widget refuses, no signal is sent, so the user can go on editing. The name has been
    // written back by then.
    if (m_widget && !m_widget->ok())
        return;
    emit accepted();
    emit finished();
}

void QtDecoratedDataConfigurationWidget::cancel()
{
    emit rejected();
    emit finished();
}

void QtDecoratedDataConfigurationWidget::defaults()
{
    // Stores the present values without closing: neither accepted nor finished is sent.
    if (m_widget && m_widget->canSaveAsDefault())
        m_widget->saveAsDefault();
}
