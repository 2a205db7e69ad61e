/*
 * Passes the image list's description and body to the shared start-up.
 */
#include "common/program.hpp"
#include "imagelist/image_list.hpp"

int main(int argc, char** argv) {
    return program_main(k_image_list_program, argc, argv, image_list_main);
}
