#include <cstdio>

#include "report_main.hpp"
#include "xml.hpp"

int main(int argc, char** argv) {
    init_runtime();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return report_main(argc, argv);
}
