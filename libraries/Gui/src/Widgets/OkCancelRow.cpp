/*
 * Builds the two buttons and makes Return and Enter press one of them. The clicks go straight to
 * the dialog's accept() and reject(). Keys take another path: a key press that the focused child
 * does not accept climbs to the dialog, where an event filter picks the button and clicks it, so
 * both ways end in the same slots.
 */
#include "Widgets/OkCancelRow.h"

#include "Base/Resources.h"

#include <QBoxLayout>
#include <QDialog>
#include <QKeyEvent>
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

// Return and Enter on their way up to the dialog: the dialog's own handling
// knows only push buttons.
class ReturnAnswer : public QObject
{
public:
    ReturnAnswer(QDialog* dialog, QToolButton* ok, QToolButton* cancel, QToolButton* byDefault)
        : QObject(dialog), m_ok(ok), m_cancel(cancel), m_default(byDefault)
    {
        // The filter is also the dialog's child, so it lives exactly as long as the dialog it
        // watches and the buttons it points to.
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || watched != parent())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad carries the keypad modifier, which must not count; Shift or
        // Ctrl with Return still passes on unanswered.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (!plain || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
            return false;
        QWidget* focused = static_cast<QDialog*>(parent())->focusWidget();
        // If Cancel has the focus, Return cancels even when Ok is the default; from a text field
        // the default is pressed.
        QToolButton* answer = focused == m_ok || focused == m_cancel ? static_cast<QToolButton*>(focused) : m_default;
        answer->click();
        // Consumes the key, so the dialog's own key handling does not act on it a second time.
        return true;
    }

private:
    QToolButton* m_ok;
    QToolButton* m_cancel;
    QToolButton* m_default;
};

} // namespace

namespace krv {

void addOkCancelRow(QDialog* dialog, QBoxLayout* layout, OkCancelDefault byDefault)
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
    QToolButton* answer = byDefault == OkCancelDefault::Ok ? ok : cancel;
    // Not leaked: the constructor makes the dialog its parent.
    new ReturnAnswer(dialog, ok, cancel, answer);
    answer->setFocus();
}

} // namespace krv
