#pragma once

#include <string>

#include "report_settings.hpp"

// Writes the error-report entries of one result document (or hands it to the comparison
// report). 1 when at least one entry was written.
int report_document(const std::string& path, const report_options& options, int first_in_group);
