/*
 * Makes the tool classes of this library creatable by name through SurgicalTool's factory. Each
 * macro line below defines one small factory class whose constructor hands the tool's class name
 * to ToolFactory, which registers the object under that key. A later request for the key ends in
 * createInstance(), which builds a fresh tool.
 */
#include "SurgicalTools/SurgicalToolFactories.h"

#include "SurgicalTools/BurrCalibrator.h"
#include "SurgicalTools/CArmBase.h"
#include "SurgicalTools/DrillGuide.h"
#include "SurgicalTools/DrillTool.h"
#include "SurgicalTools/DynamicReference.h"
#include "SurgicalTools/PointerTool.h"
#include "SurgicalTools/RoundBurrTool.h"

namespace {

// Registers itself under its key unless another factory holds it already.
template <class Tool>
class ToolFactory : public CaFactory<SurgicalTool>::Factory
{
public:
    explicit ToolFactory(const char* key) { SurgicalTool::getFactory().registerFactory(key, this); }
    SurgicalTool* createInstance() override { return new Tool(); }
};

} // namespace

// The # operator turns the argument into the key: DrillTool gives the class DrillToolFactory with
// the key "DrillTool", so renaming a tool class also changes its key.
#define KRV_SURGICAL_TOOL_FACTORY(Tool)                                  \
    class Tool##Factory : public ToolFactory<Tool>                       \
    {                                                                    \
    public:                                                              \
        Tool##Factory() : ToolFactory<Tool>(#Tool) {}                    \
    };                                                                   \
    KRV_FACTORY_REGISTRATION(Tool##Factory)

KRV_SURGICAL_TOOL_FACTORY(BurrCalibrator)
KRV_SURGICAL_TOOL_FACTORY(CArmBase)
KRV_SURGICAL_TOOL_FACTORY(DrillGuide)
KRV_SURGICAL_TOOL_FACTORY(DrillTool)
KRV_SURGICAL_TOOL_FACTORY(DynamicReference)
KRV_SURGICAL_TOOL_FACTORY(PointerTool)
KRV_SURGICAL_TOOL_FACTORY(RoundBurrTool)
