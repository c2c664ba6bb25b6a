// Program entry: hands the command line to the viewer.
#include <cstdio>

int main() {
    std::puts("vlgview: the viewer is not built yet.");
    return 1;
}
