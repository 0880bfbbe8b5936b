/*
 * Program entry point: passes the command line to runLanvoy and returns its exit code.
 */
#include "startup.h"

int main(int argc, char** argv)
{
    return lanvoy::runLanvoy(argc, argv);
}
