#include "image_list.hpp"
#include "xml.hpp"

int main(int argc, char** argv) {
    init_runtime();
    return image_list_main(argc, argv);
}
