#include "harness.hpp"

int main(int argc, char** argv) { return vx::harness::run(argc, argv); }
