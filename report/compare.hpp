#pragma once

#include <libxml/xpath.h>

#include <optional>
#include <string>

#include "report_settings.hpp"

// Sets one result document against its namesake in `compare_folder`.
void compare_document(const std::string& path, const report_options& options);

// The attribute of the first node the expression selects, or none.
std::optional<std::string> get_xpath_attribute(xmlXPathContext* context, const char* expression,
                                               const char* attribute);
