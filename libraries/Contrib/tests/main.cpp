/*
 * Hands the command line to the shared GUI test runner, under a QApplication.
 */
#include "GuiTestMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    return krv::test::runAllGuiTests<QApplication>(argc, argv);
}
