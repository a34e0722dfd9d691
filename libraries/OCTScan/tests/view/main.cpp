/*
 * Runs the widget tests under a QApplication, which QWidget needs.
 */
#include "WidgetTestMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    return krv::test::runAllWidgetTests<QApplication>(argc, argv);
}
