#include <cstdio>

int main() {
    std::fputs("vestrolux-mcp: not yet able to serve\n", stderr);
    return 1;
}
