/*
 * Shows one light per marker of a tool's rigid body, along with the distance to the camera and the
 * RMS value. setSurgicalTool() builds the row for a tool, and update(), called by a timer while
 * tracking, reads the markers and sets lights and values. The row is rebuilt for every new tool,
 * so the number of lights is the marker count at that moment. isVisible() reads the markers by
 * itself and works without the timer.
 */
#include "Tracking/QtRigidVisibilityWidget.h"

#include "SurgicalTools/SurgicalTool.h"
#include "SurgicalTools/SurgicalToolBox.h"
#include "TSLib/CaTool.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTimer>

#include <cmath>

namespace {

constexpr int lightSize = 15;
// In milliseconds, as QTimer::start() takes it.
constexpr int pollInterval = 100;
const char* const noValue = "-";

// The body while it can be read: a tool that still exists and has one.
CaTool* bodyOf(const QPointer<SurgicalTool>& tool)
{
    // QPointer turns null when the tool is destroyed, so a tool deleted elsewhere reads as no
    // body.
    return tool ? tool->getRigidBody() : nullptr;
}

// A marker counts only when the last read of the markers succeeded; an
// earlier position says nothing about what the camera sees now.
bool isSeen(const CaTool& body, int marker)
{
    return body.isRealsValid() && body.isRealVisible(marker);
}

QString distanceText(const CaTool& body)
{
    Matrix3x3 rotation;
    Vector3d translation;
    // The length of the translation is the distance; the rotation is only fetched because the call
    // fills both. A length of 1234 gives 123.4, rounded to 123 and padded to four characters; 125
    // gives 12.5 and so 13.
    body.getTransform(rotation, translation);
    // Millimetres to whole centimetres, halves away from zero.
    return QStringLiteral("%1").arg(static_cast<qlonglong>(std::lround(translation.length() / 10.0)), 4);
}

QString rmsText(const CaTool& body)
{
    // Two significant digits in at least four characters: 0.4567 shows as "0.46", and 1.234 as
    // "1.2" with a space in front.
    return QStringLiteral("%1").arg(static_cast<double>(body.getRms()), 4, 'g', 2);
}

} // namespace

// The three light pictures are drawn once and shared by all markers. The timer is connected but
// not started, since there is no tool yet.
QtRigidVisibilityWidget::QtRigidVisibilityWidget(QWidget* parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
    , m_visibleLight(filledLight(Qt::darkGreen))
    , m_hiddenLight(filledLight(Qt::darkRed))
    , m_offLight(filledLight(Qt::darkGray))
{
    connect(m_timer, SIGNAL(timeout()), this, SLOT(update()));
}

QtRigidVisibilityWidget::QtRigidVisibilityWidget(SurgicalTool* tool, QWidget* parent)
    : QtRigidVisibilityWidget(parent)
{
    setSurgicalTool(tool, false);
}

QtRigidVisibilityWidget::~QtRigidVisibilityWidget()
{
    m_timer->stop();
}

void QtRigidVisibilityWidget::setSurgicalTool(SurgicalTool* tool, bool startTracking)
{
    // The old row goes first, so a null tool or one without a body leaves the widget empty and its
    // timer stopped.
    clearRow();
    if (!tool || !tool->getRigidBody())
        return;

    m_tool = tool;
    // update() takes its marker range from the lights made here, so a body with another number of
    // markers needs a new call of this method.
    const int markers = tool->getRigidBody()->getNumberOfReals();
    for (int marker = 0; marker < markers; ++marker) {
        auto* light = new QLabel(this);
        light->setFixedSize(lightSize, lightSize);
        light->setFrameStyle(QFrame::Panel | QFrame::Raised);
        light->setLineWidth(1);
        m_layout->addWidget(light);
        m_lights.push_back(light);
    }
    m_distanceCaption = new QLabel(tr("Dist. to CAM [cm]: "), this);
    m_distanceValue = new QLabel(QString::fromLatin1(noValue), this);
    m_rmsCaption = new QLabel(tr("RMS [mm]: "), this);
    m_rmsValue = new QLabel(QString::fromLatin1(noValue), this);
    for (QLabel* label : {m_distanceCaption, m_distanceValue, m_rmsCaption, m_rmsValue})
        m_layout->addWidget(label);

    // The parameter hides the method of the same name, hence the this-> in the call.
    if (startTracking)
        this->startTracking();
    else
        stopTracking();
}

void QtRigidVisibilityWidget::clearRow()
{
    m_timer->stop();
    for (QLabel* light : m_lights)
        delete light;
    // update() writes to the value labels only inside its loop over the lights, so an empty list
    // keeps it away from the deleted labels.
    m_lights.clear();
    m_tool.clear();
    // Resetting the pointers lets this run again, or before the first tool, because deleting null
    // does nothing.
    for (QLabel** label : {&m_distanceCaption, &m_distanceValue, &m_rmsCaption, &m_rmsValue}) {
        delete *label;
        *label = nullptr;
    }
}

void QtRigidVisibilityWidget::startTracking()
{
    // Shows the state at once instead of after the first timer interval.
    update();
    m_timer->start(pollInterval);
}

void QtRigidVisibilityWidget::stopTracking()
{
    m_timer->stop();
    // Grey lights stand for tracking switched off, unlike the empty ones update() shows when
    // nothing can be read.
    if (m_tool)
        showInAllLights(m_offLight);
}

bool QtRigidVisibilityWidget::isVisible() const
{
    CaTool* body = bodyOf(m_tool);
    if (!body)
        return false;
    body->updateReals();
    int seen = 0;
    for (int marker = 0; marker < body->getNumberOfReals(); ++marker)
        seen += isSeen(*body, marker) ? 1 : 0;
    // Three points are the least that fix a body's position and orientation in space, so a body
    // with fewer markers never counts as visible.
    return seen >= 3;
}

void QtRigidVisibilityWidget::setLedVisibleColor(const QColor& color)
{
    // Only the shared picture is replaced here; update() puts it on the lights.
    m_visibleLight = filledLight(color);
    update();
}

void QtRigidVisibilityWidget::setLedHiddenColor(const QColor& color)
{
    m_hiddenLight = filledLight(color);
    update();
}

void QtRigidVisibilityWidget::update()
{
    CaTool* body = bodyOf(m_tool);
    if (!body || !SurgicalToolBox::getInstance()->isConnected()) {
        // A null pixmap empties the lights. This path returns without sending rigidVisibleSIG, so
        // listeners keep the last state they were told.
        showInAllLights(QPixmap());
        return;
    }
    // Has to come before the loop, because isSeen() judges the result of the latest read.
    body->updateReals();
    const int markers = static_cast<int>(m_lights.size());
    int seen = 0;
    // Marker by marker: the last one decides what the values show.
    for (int marker = 0; marker < markers; ++marker) {
        if (isSeen(*body, marker)) {
            m_lights[marker]->setPixmap(m_visibleLight);
            ++seen;
            m_distanceValue->setText(distanceText(*body));
            m_rmsValue->setText(rmsText(*body));
        } else {
            m_lights[marker]->setPixmap(m_hiddenLight);
            m_distanceValue->setText(QString::fromLatin1(noValue));
            m_rmsValue->setText(QString::fromLatin1(noValue));
        }
    }
    // One hidden marker is tolerated: of four markers three seen give true, two give false.
    // isVisible() uses a fixed minimum of three instead.
    emit rigidVisibleSIG(seen >= markers - 1);
}

void QtRigidVisibilityWidget::showInAllLights(const QPixmap& light)
{
    for (QLabel* label : m_lights)
        label->setPixmap(light);
}

QPixmap QtRigidVisibilityWidget::filledLight(const QColor& color)
{
    QPixmap light(lightSize, lightSize);
    // A new QPixmap has undefined content until it is filled.
    light.fill(color);
    return light;
}
