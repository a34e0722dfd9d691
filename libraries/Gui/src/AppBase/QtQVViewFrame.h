#pragma once

#include "krvGuiExport.h"

#include <QFrame>
#include <QPalette>
#include <QPointer>

class QHBoxLayout;

// One cell of the quad view: a frame that holds the one widget a control
// places into it. A mouse press on the frame or on that widget asks the
// view to make the cell current (getFocus); the current cell is drawn with
// the palettes of the settings "Korvel/Application/QtQuadView/...".
class KRV_GUI_EXPORT QtQVViewFrame : public QFrame
{
    Q_OBJECT

public:
    explicit QtQVViewFrame(QWidget* parent = nullptr);
    ~QtQVViewFrame() override;

    using QFrame::setFocus;
    // Marks the cell as the current one (or no longer) by its palettes; the
    // keyboard focus is not touched.
    void setFocus(bool on);
    bool isFocused() const { return m_focused; }

    // The widget placed in the cell, or null.
    QWidget* currentChild() const { return m_currentChild; }
    // Closes and deletes the widget placed in the cell.
    void removeWidget();

    QHBoxLayout* cellLayout() const { return m_layout; }

signals:
    void getFocus(QtQVViewFrame* frame);

public slots:
    void widgetActivatedSL();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void childAdded(QWidget* child);
    void childRemoved(QObject* child);

    bool m_focused = false;
    QPointer<QWidget> m_currentChild;
    QPalette m_focusedPalette;
    QPalette m_childPalette;
    QHBoxLayout* m_layout;
};
