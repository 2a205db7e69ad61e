#include "history/known_issues.hpp"

#include <fnmatch.h>

#include "common/xml.hpp"

namespace history {

namespace {

bool matches(const std::optional<std::string>& pattern, std::string_view text) {
    return !pattern || ::fnmatch(pattern->c_str(), std::string(text).c_str(), 0) == 0;
}

}  // namespace

expected<known_issues> read_known_issues(const std::string& path) {
    const expected<xml_doc> doc = read_xml_file(path);
    if (!doc) {
        return fail("could not read the known issues '" + path + "': " + doc.error());
    }
    const xmlNode* root = xmlDocGetRootElement(doc->get());
    if (!is_element(root, "known_issues")) {
        return fail("'" + path + "' holds no known issues: its root is not 'known_issues'");
    }
    known_issues issues;
    for (const xmlNode* node = root->children; node != nullptr; node = node->next) {
        if (!is_element(node, "issue")) {
            continue;
        }
        known_issue issue{get_attribute(node, "line"), get_attribute(node, "run"),
                          get_attribute(node, "sourcefile"),
                          get_attribute(node, "note").value_or("")};
        if (!issue.line && !issue.run && !issue.sourcefile) {
            return fail("'" + path + "': issue " + std::to_string(issues.size() + 1) +
                        " names no line, run or sourcefile");
        }
        issues.push_back(std::move(issue));
    }
    return issues;
}

std::optional<std::size_t> known_by(const known_issues& issues, std::string_view line,
                                    std::string_view run, std::string_view sourcefile) {
    for (std::size_t i = 0; i < issues.size(); ++i) {
        const known_issue& k = issues[i];
        if (matches(k.line, line) && matches(k.run, run) && matches(k.sourcefile, sourcefile)) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace history
