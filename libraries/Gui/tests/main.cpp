#include "FileIO.h"
#include "GuiTestMain.h"
#include "XMLDataTreeIO.h"

int main(int argc, char** argv)
{
    // Configurations are stored through the real file transport and XML
    // codec, which are reached only through the core's registries; calling
    // their create functions, as the program's start-up does, keeps the
    // linker from dropping the plug-in library.
    createFileIOFactory();
    createXMLDataTreeIOFactory();
    return krv::test::runAllGuiTests(argc, argv);
}
