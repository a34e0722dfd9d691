#pragma once

#include "QtPMModule.h"

#include "AppBase/QtModuleTabSelector.h"
#include "TestShell.h"

#include <QTabBar>

#include <gtest/gtest.h>

namespace krv::test {

// The shell's modules as the program puts them on tabs: the patient manager
// first and the segmentation to leave it for. The bar of tabs and the
// patient manager's module come back through the pointers.
inline void addPatientManagerTabs(TestShell& shell, QTabBar*& bar, QtPMModule** patientManager = nullptr)
{
    auto* selector = new QtModuleTabSelector;
    shell.application().setModuleSelector(selector);
    auto* module = new QtPMModule;
    if (patientManager)
        *patientManager = module;
    ASSERT_TRUE(shell.application().addModule(module));
    ASSERT_TRUE(shell.application().addModule(new LabelModule("Segmentation")));
    bar = selector->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
}

} // namespace krv::test
