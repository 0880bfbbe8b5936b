/*
 * Hands the command line to runSorlet and returns its exit code.
 */
#include "startup.h"

int main(int argc, char** argv) { return sorlet::runSorlet(argc, argv); }
