#pragma once

#include "Base/CaSubject.h"
#include "krvGuiTrackingExport.h"

#include <QGroupBox>

#include <map>
#include <optional>
#include <utility>

class QGridLayout;
class QLabel;
class QTimer;
class QtRigidVisibilityWidget;
class SurgicalTool;
class TrackableData;

// The group box "DRB Visibility": one row per surgical tool with its name
// and its marker lights, and, while tracking, a report every 100 ms of
// whether the camera sees all of the tools.
class KRV_GUI_TRACKING_EXPORT QtDRBVisibilityBox : public QGroupBox, public CaSubject
{
    Q_OBJECT

public:
    explicit QtDRBVisibilityBox(QWidget* parent = nullptr);
    ~QtDRBVisibilityBox() override;

    // Adds a row for the tool; false, after logging, for no tool or one
    // shown already.
    bool addRigid(SurgicalTool* tool);
    // Adds the tool of the item's reference body, found by name in the tool
    // box; false, after logging, without a current study or a reference
    // name.
    bool addRigid(TrackableData* item);
    bool removeRigid(SurgicalTool* tool);
    bool removeRigid(TrackableData* item);
    void removeAllRigids();

    void startTracking();
    void stopTracking();
    bool isTracking() const;

signals:
    // Whether every row's tool is seen (true for no rows).
    void allRigidsVisible(bool visible);

private slots:
    void updateSL();

private:
    using Row = std::pair<QLabel*, QtRigidVisibilityWidget*>;

    // The tool box's tool named by the item's reference body (null when the
    // box has no tool of that name); nothing, after logging, when the item
    // names no body.
    static std::optional<SurgicalTool*> referencedTool(const TrackableData& item);
    void deleteRow(const Row& row);

    std::map<SurgicalTool*, Row> m_rigids;
    QTimer* m_timer = nullptr;
    QGridLayout* m_grid = nullptr;
};
