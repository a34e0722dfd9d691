#pragma once

#include "krvGuiTrackingExport.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <vector>

class QBoxLayout;
class QLabel;
class QTimer;
class SurgicalTool;

// Shows whether the camera sees the markers of one surgical tool's rigid
// body: a row of small lights, one per marker (green while seen, red while
// not, grey while not tracking, none while the tool box is disconnected),
// then the body's distance to the camera in centimetres and its fit error
// in millimetres. While tracking it polls the markers every 100 ms.
class KRV_GUI_TRACKING_EXPORT QtRigidVisibilityWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QtRigidVisibilityWidget(QWidget* parent = nullptr);
    // Shows the tool without tracking it yet.
    explicit QtRigidVisibilityWidget(SurgicalTool* tool, QWidget* parent = nullptr);
    ~QtRigidVisibilityWidget() override;

    // Rebuilds the row for the tool (not owned); the row stays empty for no
    // tool or a tool without a rigid body.
    void setSurgicalTool(SurgicalTool* tool, bool startTracking);
    // Refreshes at once, then every 100 ms.
    void startTracking();
    // Stops polling and turns the lights grey.
    void stopTracking();
    // Refreshes the markers and tells whether at least three are seen. Not
    // the widget's own visibility on screen.
    bool isVisible() const;

    void setLedVisibleColor(const QColor& color);
    void setLedHiddenColor(const QColor& color);

signals:
    // After every refresh while connected: whether at most one marker is
    // hidden.
    void rigidVisibleSIG(bool trueOrFalse);

private slots:
    // One refresh of the lights and values.
    void update();

private:
    void clearRow();
    void showInAllLights(const QPixmap& light);
    static QPixmap filledLight(const QColor& color);

    // Guarded: the tool box may delete a tool while it is shown.
    QPointer<SurgicalTool> m_tool;
    std::vector<QLabel*> m_lights;
    QTimer* m_timer = nullptr;
    QBoxLayout* m_layout = nullptr;
    QLabel* m_distanceValue = nullptr;
    QLabel* m_rmsValue = nullptr;
    QLabel* m_distanceCaption = nullptr;
    QLabel* m_rmsCaption = nullptr;
    QPixmap m_visibleLight;
    QPixmap m_hiddenLight;
    QPixmap m_offLight;
};
