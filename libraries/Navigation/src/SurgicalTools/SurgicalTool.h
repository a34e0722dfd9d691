#pragma once

#include "krvNavigationExport.h"

#include "Base/CaFactory.h"
#include "TransMatrix3d.h"

#include <QObject>
#include <QPointer>

#include <iosfwd>
#include <memory>
#include <string>

class CaTool;

// The application's model of an instrument. It follows at most one tracked
// rigid body, whose imaginary points carry the instrument's geometry, and
// re-emits the body's movements as its own.
class KRV_NAVIGATION_EXPORT SurgicalTool : public QObject
{
    Q_OBJECT

public:
    SurgicalTool();
    // A copy carries the subclass's own values, but no name and no body.
    SurgicalTool(const SurgicalTool& other);
    SurgicalTool& operator=(const SurgicalTool&) = delete;
    ~SurgicalTool() override;

    static CaFactory<SurgicalTool>& getFactory();
    // Null for an empty id or one without a registered factory.
    static std::unique_ptr<SurgicalTool> createTool(const std::string& classId);

    const std::string& getName() const { return m_name; }
    // An empty name is ignored.
    void setName(const std::string& name);
    // Null once the body has gone with its tool list.
    CaTool* getRigidBody() const;

    bool getToolTransformation(TransMatrix3d& out) const;
    bool hasValidTransformation(bool allRealsVisible) const;
    bool isToolVisible() const;

    virtual void printSelf(std::ostream& out) const;

signals:
    void ToolMovedSIG(TransMatrix3d newLocation, bool isValid);
    void RigidBodyPluggedSIG(CaTool* rigidBody);
    void RigidBodyUnpluggedSIG(CaTool* rigidBody);
    void ConfigUpdateSIG();
    void StateChangeSIG(const char* property);

protected slots:
    virtual void rigidBodyAttached(CaTool* rigidBody);
    virtual void rigidBodyDetached(CaTool* rigidBody);
    virtual void rigidBodyMovedSLT(TransMatrix3d transform, bool isValid);

private:
    friend class SurgicalToolBox;

    void setRigidBody(CaTool* body);
    void removeRigidBody();

    // Owned by its tool list, which a caller may destroy while this tool
    // lives on in the tool box.
    QPointer<CaTool> m_rigidBody;
    std::string m_name = "<no name>";
};

Q_DECLARE_METATYPE(SurgicalTool*)
