/*
 * Runs the GUI tests; their runner's result becomes the exit status.
 */
#include "GuiTestMain.h"

int main(int argc, char** argv)
{
    return krv::test::runAllGuiTests(argc, argv);
}
