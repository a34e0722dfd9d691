#include "TestHome.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Headless unless a platform is named: CTest lists the tests by running
    // the program without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return krv::test::runAllTests<QApplication>(argc, argv);
}
