#pragma once

#include "krvNavigationExport.h"

#include "SurgicalTools/DynamicReference.h"

// The reference body on an imaging C-arm.
class KRV_NAVIGATION_EXPORT CArmBase : public DynamicReference
{
    Q_OBJECT

public:
    CArmBase();
    ~CArmBase() override;
};
