/*
 * Hands the command line and report_main to program_main and returns its result.
 */
#include "program.hpp"
#include "report_main.hpp"

int main(int argc, char** argv) {
    return program_main(k_report_program, argc, argv, report_main);
}
