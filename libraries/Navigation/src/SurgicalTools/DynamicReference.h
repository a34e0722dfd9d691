#pragma once

#include "krvNavigationExport.h"

#include "SurgicalTools/SurgicalTool.h"

// A marker body used as a moving reference.
class KRV_NAVIGATION_EXPORT DynamicReference : public SurgicalTool
{
    Q_OBJECT

public:
    DynamicReference();
    ~DynamicReference() override;
};
