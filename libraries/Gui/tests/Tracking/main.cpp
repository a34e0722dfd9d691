/*
 * Runs this folder's tests, with a navigation reset arranged before they start.
 */
#include "GuiTestMain.h"
#include "SimServer.h"

int main(int argc, char** argv)
{
    sim::resetNavigationAfterEachTest();
    return krv::test::runAllGuiTests(argc, argv);
}
