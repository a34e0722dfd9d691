#include "FovelanStartup.h"

int main(int argc, char** argv)
{
    return fovelan::startUp(argc, argv);
}
