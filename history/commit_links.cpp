/*
 * Builds the HTML links for revisions and ranges out of address patterns taken from the settings.
 * commit_links_of checks each pattern's placeholders up front, and revision and range later fill
 * them in without checking again. Text that cannot be linked is returned unchanged, so callers can
 * use the result either way.
 */
#include "history/commit_links.hpp"

#include <cctype>
#include <initializer_list>
#include <optional>
#include <tuple>

#include "report/html_text.hpp"

namespace history {

namespace {

// Only a commit hash is put into an address: nothing else can change where it leads.
bool is_hash(const std::string& text) {
    // From a shortened hash of 7 digits up to the 64 hexadecimal digits of a SHA-256 one.
    if (text.size() < 7 || text.size() > 64) {
        return false;
    }
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// The pattern with each %s replaced by the next value.
std::string filled(const std::string& pattern, std::initializer_list<const std::string*> values) {
    std::string out;
    auto next = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // With the value abc1234, "/c/%s?q=%%41" becomes "/c/abc1234?q=%41". Inserted values are
        // not scanned again, and a "%s" beyond the last value is copied as it stands.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' &&
            next != values.end()) {
            out += **next++;
            ++i;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// How many "%s" the pattern holds; none when it holds a "%" that is neither "%s" nor "%%".
std::optional<int> conversions(const std::string& pattern) {
    // Must read a pattern the same way as filled does, or the count would not match what gets
    // replaced: "%%s" counts as zero, being a literal "%" followed by "s".
    int count = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == 's') {
            ++count;
        } else if (i + 1 >= pattern.size() || pattern[i + 1] != '%') {
            return std::nullopt;
        }
        // Steps over the second character, so the second "%" of "%%" is not taken for the start of
        // another conversion.
        ++i;
    }
    return count;
}

// The address is escaped here because a pattern may hold characters such as "&"; `shown` goes in
// untouched, so it must already be mark-up.
std::string link(const std::string& address, const std::string& shown) {
    return "<a class=\"commit\" href=\"" + escaped(address) + "\">" + shown + "</a>";
}

}  // namespace

std::string commit_links::revision(const std::string& hash, const std::string& shown) const {
    if (commit.empty() || !is_hash(hash)) {
        return shown;
    }
    return link(filled(commit, {&hash}), shown);
}

std::string commit_links::range(const std::string& good, const std::string& bad,
                                const std::string& shown) const {
    // Both ends must be hashes; one that is not leaves the whole range without a link.
    if (compare.empty() || !is_hash(good) || !is_hash(bad)) {
        return shown;
    }
    return link(filled(compare, {&good, &bad}), shown);
}

expected<commit_links> commit_links_of(const report_settings& settings) {
    commit_links links{settings.commit_url.value_or(""), settings.compare_url.value_or("")};
    for (const auto& [name, pattern, wanted] :
         {std::tuple{"commit_url", &links.commit, 1}, {"compare_url", &links.compare, 2}}) {
        // An empty pattern is allowed without a check: it means that no links of this sort are
        // made.
        if (pattern->empty()) {
            continue;
        }
        // conversions gives none for a stray "%", and none differs from every number, so this one
        // comparison refuses both a wrong count and a foreign conversion.
        if (conversions(*pattern) != wanted) {
            return fail(std::string(name) + " '" + *pattern + "' is refused: it must hold " +
                        (wanted == 1 ? "one %s, for the revision"
                                     : "two %s, for the good revision and the bad one") +
                        ", and no other % but %%");
        }
    }
    return links;
}

}  // namespace history
