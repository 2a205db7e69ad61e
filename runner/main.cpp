#include <cstdio>
int main() { std::puts("vantrel 0.71"); return 1; }
