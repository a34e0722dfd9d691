#include "TestHome.h"

#include <QApplication>

// The offscreen platform plug-in of Qt 5.15 never frees its screen. Only
// what hangs off that screen is exempted from the leak check; anything the
// tests or the viewers leak is still reported. The sanitizer runtime looks
// the function up by name, so it must be visible outside the program.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:libqoffscreen.so\n";
}

int main(int argc, char** argv)
{
    // Headless unless a platform is named: CTest lists the tests by running
    // the program without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return krv::test::runAllTests<QApplication>(argc, argv);
}
