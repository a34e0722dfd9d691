/*
 * Follows the widget placed in a cell through the child events of the frame, so whoever places it
 * needs no extra call. From then on an event filter turns presses on that widget into the same
 * getFocus() signal as presses on the frame. setFocus() only switches palettes, and a widget added
 * to a focused cell gets its palette on arrival.
 */
#include "AppBase/QtQVViewFrame.h"

#include "Base/LogLine.h"
#include "Base/Settings.h"

#include <QApplication>
#include <QChildEvent>
#include <QHBoxLayout>
#include <QMouseEvent>

namespace {

// A colour setting holds red, green and blue from 0 to 255; the parts are
// cut to whole numbers and kept in that range.
QColor colourOf(const Vector3d& value)
{
    const auto part = [](double component) {
        // Negated so that a NaN also gives 0, since converting one to int is undefined. A
        // component of 127.9 gives 127.
        if (!(component > 0.0))
            return 0;
        return component >= 255.0 ? 255 : static_cast<int>(component);
    };
    return QColor(part(value.x()), part(value.y()), part(value.z()), 255);
}

} // namespace

QtQVViewFrame::QtQVViewFrame(QWidget* parent)
    : QFrame(parent), m_focusedPalette(QApplication::palette()), m_childPalette(QApplication::palette()),
      m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    const Vector3d red(1, 0, 0);
    const Vector3d button = krv::Settings::get("Korvel/Application/QtQuadView/ButtonColor", red);
    // Red doubles as the mark for "not set": with no button colour, or exactly this one, both
    // palettes stay those of the application.
    if (button != red) {
        const Vector3d background =
            krv::Settings::get("Korvel/Application/QtQuadView/BackgroundColor", Vector3d(0, 0, 0));
        const QColor selected =
            colourOf(krv::Settings::get("Korvel/Application/QtQuadView/SelectedColor", red));
        m_childPalette = QPalette(colourOf(button), colourOf(background));
        // darker(200) halves the brightness and lighter(150) raises it by half.
        m_focusedPalette = QPalette(selected.darker(200), selected.lighter(150));
    }
}

QtQVViewFrame::~QtQVViewFrame() = default;

void QtQVViewFrame::setFocus(bool on)
{
    m_focused = on;
    // An empty palette lets the widget inherit its colours again.
    setPalette(on ? m_focusedPalette : QPalette());
    if (m_currentChild)
        m_currentChild->setPalette(on ? m_childPalette : QPalette());
}

void QtQVViewFrame::removeWidget()
{
    if (!m_currentChild)
        return;
    KRV_LOG("CaERROR") << "Child REMOVED";
    QWidget* child = m_currentChild;
    // Cleared before the delete, so that the child event it causes finds no match in
    // childRemoved().
    m_currentChild = nullptr;
    child->removeEventFilter(this);
    KRV_LOG("CaERROR") << "Child REMOVED: deleting...";
    disconnect(child, nullptr, this, nullptr);
    // The result is not looked at: a widget that refuses to close is deleted all the same.
    child->close();
    m_layout->removeWidget(child);
    delete child;
}

void QtQVViewFrame::widgetActivatedSL()
{
    emit getFocus(this);
}

void QtQVViewFrame::mousePressEvent(QMouseEvent* event)
{
    emit getFocus(this);
    QFrame::mousePressEvent(event);
}

bool QtQVViewFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The press is only observed; the widget still receives it.
    if (watched == m_currentChild && event->type() == QEvent::MouseButtonPress)
        emit getFocus(this);
    return QFrame::eventFilter(watched, event);
}

void QtQVViewFrame::childEvent(QChildEvent* event)
{
    // The child may still be under construction here, so it is handled as a plain QWidget only.
    if (event->added() && event->child()->isWidgetType())
        childAdded(static_cast<QWidget*>(event->child()));
    else if (event->removed())
        childRemoved(event->child());
    QFrame::childEvent(event);
}

void QtQVViewFrame::childAdded(QWidget* child)
{
    // The latest widget is the tracked one; eventFilter() ignores presses on an earlier one.
    m_currentChild = child;
    child->installEventFilter(this);
    if (m_focused) {
        child->setPalette(m_childPalette);
        child->update();
    }
}

void QtQVViewFrame::childRemoved(QObject* child)
{
    if (child != m_currentChild)
        return;
    child->removeEventFilter(this);
    m_currentChild = nullptr;
}
