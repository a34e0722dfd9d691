#pragma once

#include "krvNavigationExport.h"

#include "Base/CaSubject.h"
#include "Vector3d.h"

#include <QObject>

#include <string>
#include <vector>

// The fixed geometry of a marker body in its own frame: the marker
// positions (real points) and further points of interest that move with it
// (imaginary points). Bodies are matched across tool-set reports by their
// point counts and signature.
class KRV_NAVIGATION_EXPORT CaRigidBody : public QObject, public CaSubject
{
    Q_OBJECT

public:
    static const char* const RIGIMAGS_CHANGED;
    static const char* const RIGREALS_CHANGED;

    CaRigidBody(const char* name, int numberOfImags, int numberOfReals);
    ~CaRigidBody() override;

    const char* getName() const { return m_name.c_str(); }
    void setName(const char* name);
    int getNumberOfImags() const { return static_cast<int>(m_rigImags.size()); }
    int getNumberOfReals() const { return static_cast<int>(m_rigReals.size()); }
    const Vector3d* getRigImags() const { return m_rigImags.data(); }
    const Vector3d* getRigReals() const { return m_rigReals.data(); }
    const Vector3d& getRigImag(int index) const { return m_rigImags[index]; }
    const Vector3d& getRigReal(int index) const { return m_rigReals[index]; }
    double getSignature() const { return m_signature; }

    virtual void setRigImag(int index, const Vector3d& point);
    virtual void setRigImags(const Vector3d* points);
    virtual void setRigReals(const Vector3d* points);

protected:
    virtual void setNumberOfReals(int numberOfReals);
    virtual void setNumberOfImags(int numberOfImags);

private:
    void computeSignature();

    std::string m_name;
    std::vector<Vector3d> m_rigImags;
    std::vector<Vector3d> m_rigReals;
    double m_signature = 0.0;
};
