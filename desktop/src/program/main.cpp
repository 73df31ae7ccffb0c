#include "desktop/src/program/run.hpp"

int main(int argc, char** argv) { return vx::program::run(argc, argv); }
