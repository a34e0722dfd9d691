/*
 * Hands the command line to fovelan::runProgram, whose result becomes the exit code.
 */
#include "FovelanStartup.h"

int main(int argc, char** argv)
{
    return fovelan::runProgram(argc, argv);
}
