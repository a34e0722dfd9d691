#include "FileIO.h"
#include "GuiTestMain.h"
#include "XMLDataTreeIO.h"

int main(int argc, char** argv)
{
    // Items are stored through the real file transport and XML codec. Only
    // the core's registries reach them, so they are registered by hand as the
    // program's start-up does; otherwise the linker drops the library.
    createFileIOFactory();
    createXMLDataTreeIOFactory();
    return krv::test::runAllGuiTests(argc, argv);
}
