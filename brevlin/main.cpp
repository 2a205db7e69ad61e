/*
 * Hands the arguments to program_main, with report_main as the program's body.
 */
#include "brevlin/report_main.hpp"
#include "common/program.hpp"

int main(int argc, char** argv) {
    return program_main(k_report_program, argc, argv, report_main);
}
