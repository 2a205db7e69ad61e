#pragma once

// The reruns of a run, as the runner keeps them beside its pass (rerun_changed): the
// documents "<run>.<k>.xml" in the reruns' folder of the output folder, and what they say of
// the run: flaky on this build when any of them gave another result than the run's first,
// confirmed when all of them gave its own.

#include <string>
#include <vector>

#include "results/outcome.hpp"
#include "results/result_record.hpp"

// The reruns' documents of the run in the pass's folder, in the order they were made; those
// that do not parse are passed over.
std::vector<result_record> read_reruns(const std::string& folder, const std::string& run_name,
                                       record_reading reading);

// What the reruns say of a run whose first result is `first`.
enum class rerun_verdict { none, flaky, confirmed };
rerun_verdict verdict_of(const judged_outcome& first, const std::vector<judged_outcome>& reruns);

// Whether the pass's folder keeps any reruns: most passes run none.
bool keeps_reruns(const std::string& folder);

// The path of the k-th rerun's document of the run in the pass's folder (k from 1).
std::string rerun_path(const std::string& folder, const std::string& run_name, int k);
