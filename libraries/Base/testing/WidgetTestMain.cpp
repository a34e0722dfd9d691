#include "WidgetTestMain.h"

#include <QtGlobal>

// The offscreen platform plug-in of Qt 5.15 never frees its screen. Only
// what hangs off that screen is exempted from the leak check; anything the
// tests or the widgets leak is still reported. The sanitizer runtime looks
// the function up by name, so it must be visible outside the program. It
// lives beside preferOffscreenPlatform, which every widget test program
// calls, so that the linker takes it from this library into the program.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:libqoffscreen.so\n";
}

namespace krv::test {

void preferOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace krv::test
