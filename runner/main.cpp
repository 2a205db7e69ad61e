#include "common/program.hpp"
#include "runner/startup.hpp"

int main(int argc, char** argv) {
    return program_main(k_runner_program, argc, argv, runner_main);
}
