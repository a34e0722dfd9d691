#include "../SharedStateReset.h"
#include "FileIO.h"
#include "TestHome.h"
#include "XMLDataTreeIO.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // Nothing here calls into the storage plug-in directly; it is reached only
    // through the core's registries. Registering it by hand, as the program's
    // start-up does, keeps the linker from dropping the library and so its
    // transport and codec from never being registered.
    createFileIOFactory();
    createXMLDataTreeIOFactory();
    krv::test::SharedStateReset::install();
    return krv::test::runAllTests<QCoreApplication>(argc, argv);
}
