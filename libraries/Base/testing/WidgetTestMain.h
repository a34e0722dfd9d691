#pragma once

#include "TestHome.h"

namespace krv::test {

// Headless unless a platform is named: CTest lists the tests by running the
// program without the tests' environment.
void preferOffscreenPlatform();

// The body of the main() of a test program of widgets: the offscreen
// platform by default, then what every test program does.
template <typename Application>
int runAllWidgetTests(int argc, char** argv)
{
    preferOffscreenPlatform();
    return runAllTests<Application>(argc, argv);
}

} // namespace krv::test
