/*
 * Runs the navigation tests under a QCoreApplication, resetting shared state in between.
 */
#include "SimServer.h"
#include "TestHome.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    sim::resetNavigationAfterEachTest();
    return krv::test::runAllTests<QCoreApplication>(argc, argv);
}
