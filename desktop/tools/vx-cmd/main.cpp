/*
 * Hands the command line to the harness without binding extra bodies.
 */
#include "desktop/tools/vx-cmd/harness.hpp"

int main(int argc, char** argv) { return vx::harness::run(argc, argv); }
