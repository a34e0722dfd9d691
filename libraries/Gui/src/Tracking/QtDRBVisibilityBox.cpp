/*
 * Shows a row of marker lights for each added tool and reports regularly whether all the tools are
 * seen. The map from tool to row widgets is the shared state: adding and removing change it
 * together with the grid, and tracking walks through it. The overloads for a data item first look
 * up the tool by its reference name and then pass on to the overloads for a tool. The rows refresh
 * their lights with their own timers, while the timer of the box only drives the combined report.
 */
#include "Tracking/QtDRBVisibilityBox.h"

#include "AppBase/AppBase.h"
#include "Base/LogLine.h"
#include "Data/Study.h"
#include "Data/TrackableData.h"
#include "SurgicalTools/SurgicalTool.h"
#include "SurgicalTools/SurgicalToolBox.h"
#include "Tracking/QtRigidVisibilityWidget.h"

#include <QGridLayout>
#include <QLabel>
#include <QTimer>

#include <string>

namespace {

// In milliseconds, as QTimer::start() takes it.
constexpr int pollInterval = 100;

} // namespace

QtDRBVisibilityBox::QtDRBVisibilityBox(QWidget* parent)
    : QGroupBox(tr("DRB Visibility"), parent)
    , m_grid(new QGridLayout(this))
{
}

QtDRBVisibilityBox::~QtDRBVisibilityBox() = default;

bool QtDRBVisibilityBox::addRigid(SurgicalTool* tool)
{
    if (!tool) {
        KRV_ERROR << "Rigid is not defined.";
        return false;
    }
    // Tools are told apart by pointer, so two tools of the same name get a row each.
    if (m_rigids.count(tool) != 0) {
        KRV_ERROR << "Rigid is already in visibility box.";
        return false;
    }
    auto* name = new QLabel(QString::fromStdString(tool->getName()), this);
    auto* lights = new QtRigidVisibilityWidget(this);
    // With false the lights start switched off; startTracking() sets the row going.
    lights->setSurgicalTool(tool, false);
    // rowCount() does not shrink when widgets are removed, so a new row lands below all earlier
    // ones and never on an occupied one.
    const int row = m_grid->rowCount();
    m_grid->addWidget(name, row, 0);
    m_grid->addWidget(lights, row, 1);
    m_rigids.emplace(tool, Row(name, lights));
    return true;
}

bool QtDRBVisibilityBox::addRigid(TrackableData* item)
{
    if (!item)
        return false;
    if (!AppBase::getCurrentStudy()) {
        KRV_ERROR << "Current study is not defined.";
        return false;
    }
    const std::optional<SurgicalTool*> tool = referencedTool(*item);
    // An empty optional means the item names no body and ends here. A null tool inside it is
    // passed on, and the other overload logs and refuses it.
    return tool && addRigid(*tool);
}

bool QtDRBVisibilityBox::removeRigid(SurgicalTool* tool)
{
    // The pointer is only compared, not followed; a null or unknown tool gives false.
    const auto entry = m_rigids.find(tool);
    if (entry == m_rigids.end())
        return false;
    // The row is passed by reference into the map, so it has to be deleted before its entry is
    // erased.
    deleteRow(entry->second);
    m_rigids.erase(entry);
    return true;
}

bool QtDRBVisibilityBox::removeRigid(TrackableData* item)
{
    if (!item)
        return false;
    const std::optional<SurgicalTool*> tool = referencedTool(*item);
    return tool && removeRigid(*tool);
}

void QtDRBVisibilityBox::removeAllRigids()
{
    for (const auto& entry : m_rigids)
        deleteRow(entry.second);
    m_rigids.clear();
}

void QtDRBVisibilityBox::startTracking()
{
    // The timer is made at the first start and reused afterwards; until then its null pointer
    // stands for not tracking.
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, SIGNAL(timeout()), this, SLOT(updateSL()));
    }
    for (const auto& entry : m_rigids)
        entry.second.second->startTracking();
    m_timer->start(pollInterval);
}

void QtDRBVisibilityBox::stopTracking()
{
    if (!m_timer)
        return;
    m_timer->stop();
    for (const auto& entry : m_rigids)
        entry.second.second->stopTracking();
}

bool QtDRBVisibilityBox::isTracking() const
{
    return m_timer && m_timer->isActive();
}

void QtDRBVisibilityBox::updateSL()
{
    std::size_t seen = 0;
    // isVisible() here is the row's own test for enough seen markers, and it reads the markers
    // again. With three rows and two of them seen, 2 is compared with 3 and false is reported.
    for (const auto& entry : m_rigids)
        seen += entry.second.second->isVisible() ? 1 : 0;
    emit allRigidsVisible(seen == m_rigids.size());
}

std::optional<SurgicalTool*> QtDRBVisibilityBox::referencedTool(const TrackableData& item)
{
    std::string name;
    if (!item.getReferenceName(name) || name.empty()) {
        KRV_ERROR << "Data is not connected with a rigid body.";
        return std::nullopt;
    }
    SurgicalToolBox* toolBox = SurgicalToolBox::getInstance();
    if (!toolBox) {
        KRV_ERROR << "Tool box is not defined.";
        return std::nullopt;
    }
    return toolBox->getTool(name);
}

// Leaves the pointers in the row dangling, so callers must drop the map entry right after. The
// row's timer goes with its widget.
void QtDRBVisibilityBox::deleteRow(const Row& row)
{
    m_grid->removeWidget(row.first);
    m_grid->removeWidget(row.second);
    delete row.first;
    delete row.second;
}
