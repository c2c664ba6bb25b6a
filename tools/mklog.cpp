// Placeholder: sample log writer.
#include <cstdio>
int main() {
    std::puts("mklog: not built yet");
    return 1;
}
