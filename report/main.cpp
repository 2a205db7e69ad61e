#include <cstdio>
int main() { std::puts("brevlin 0.71"); return 1; }
