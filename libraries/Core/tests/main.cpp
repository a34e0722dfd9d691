/*
 * Runs this program's tests, with MemoryTransport::reset called in the cleanup after each one.
 */
#include "IO/transport/MemoryTransport.h"
#include "SharedStateReset.h"
#include "TestHome.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    krv::test::SharedStateReset::install(&MemoryTransport::reset);
    return krv::test::runAllTests<QCoreApplication>(argc, argv);
}
