#pragma once

#include "FileIO.h"
#include "GuiTestSession.h"
#include "TestHome.h"
#include "WidgetTestMain.h"
#include "XMLDataTreeIO.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

namespace krv::test {

// The body of every GUI test program's main(): a private home, the C
// locale, headless unless a platform is chosen, the repository's file
// transport and XML codec, exactly one application object (QApplication,
// or a class built the same way such as the application object of the
// shell), the session around the tests, then all tests.
template <typename Application = QApplication>
int runAllGuiTests(int argc, char** argv)
{
    TestHome home;
    preferOffscreenPlatform();
    QLocale::setDefault(QLocale::c());
    // Reached only through the core's registries, the storage plug-in would
    // be dropped by the linker and its transport and codec never
    // registered, as in the program's start-up.
    createFileIOFactory();
    createXMLDataTreeIOFactory();
    Application application(argc, argv);
    GuiTestSession session(home.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace krv::test
