/*
 * Hands the test run to runAllTests() with a QCoreApplication, without a GUI.
 */
#include "TestHome.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    return krv::test::runAllTests<QCoreApplication>(argc, argv);
}
