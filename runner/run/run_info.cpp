/*
 * Joins machine and variant into a run's name: "a" with variant "b" gives "a_b", without one just
 * "a".
 */
#include "runner/run/run_info.hpp"

std::string run_name(const run_info& run) {
    std::string name = text_of(run.name);
    if (!run.variant.empty()) {
        name += '_';
        name += run.variant;
    }
    return name;
}

void set_variant(run_info& run, std::string name) {
    if (name.size() > k_max_variant_length) {
        name.resize(k_max_variant_length);
    }
    run.variant = std::move(name);
}
