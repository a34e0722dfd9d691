/*
 * Attaches an event filter to an item view that turns a plain Return or Enter into a call of the
 * given function. Keys it does not handle continue to the view unchanged.
 */
#include "Widgets/OpenOnReturn.h"

#include <QAbstractItemView>
#include <QKeyEvent>

#include <utility>

namespace {

class ReturnOpens : public QObject
{
public:
    ReturnOpens(QAbstractItemView* view, std::function<void(const QModelIndex&)> open)
        : QObject(view), m_view(view), m_open(std::move(open))
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_view || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter carries the keypad modifier, so that one is masked out; any other modifier
        // leaves the key to the view.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (!plain || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
            return false;
        // Not the keys that an editor or a widget in a cell lets through.
        const QModelIndex current = m_view->currentIndex();
        // A key passed up from a cell's child reaches this filter while the child, not the view,
        // has the focus.
        if (!current.isValid() || !m_view->hasFocus())
            return false;
        // Runs inside the key event, so the key counts as handled only once the function returns;
        // it must not be empty.
        m_open(current);
        return true;
    }

private:
    QAbstractItemView* m_view;
    std::function<void(const QModelIndex&)> m_open;
};

} // namespace

namespace krv {

void openOnReturn(QAbstractItemView* view, std::function<void(const QModelIndex&)> open)
{
    // The view owns the filter as its child and deletes it, together with the stored function,
    // when it is destroyed itself.
    new ReturnOpens(view, std::move(open));
}

} // namespace krv
