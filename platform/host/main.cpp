/*
 * Hands the arguments to HostProgram::run and returns its exit code.
 */
#include "HostProgram.h"

int main(int argc, char** argv) {
    return HostProgram::run(argc, argv);
}
