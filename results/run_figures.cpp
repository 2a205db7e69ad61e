#include "results/run_figures.hpp"

#include <cstdio>
#include <utility>
#include <vector>

#include "common/line_file.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"

namespace {

// What a figures line may hold: seconds below 10^9 (thirty years), KiB below 10^12 (a
// petabyte), so that a million runs' figures together stay far from what an int64 holds.
constexpr std::size_t k_most_seconds_digits = 9;
constexpr std::size_t k_most_count_digits = 12;

std::string escaped_field(std::string_view text) {
    return escape_line_field(text, escape_tabs::yes);
}

// Whole milliseconds from "<seconds>.<three decimals>", at most k_most_seconds_digits
// before the point: a run of more than thirty years is none.
std::optional<std::int64_t> parse_seconds(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0 || text.size() - dot != 4 ||
        dot > k_most_seconds_digits) {
        return std::nullopt;
    }
    std::int64_t ms = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == dot) {
            continue;
        }
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        ms = ms * 10 + (text[i] - '0');
    }
    return ms;
}

std::optional<std::int64_t> parse_count(std::string_view text) {
    if (text.empty() || text.size() > k_most_count_digits) {
        return std::nullopt;
    }
    std::int64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

std::string run_end::text() const {
    switch (how) {
        case kind::exited:
            return "exited";
        case kind::time_limit:
            return "time limit";
        case kind::signal:
            return "signal " + std::to_string(signal_number);
    }
    return "";
}

std::optional<run_end> run_end::of_text(std::string_view text) {
    if (text == "exited") {
        return run_end{};
    }
    if (text == "time limit") {
        return run_end{kind::time_limit, 0};
    }
    constexpr std::string_view k_signal = "signal ";
    if (text.substr(0, k_signal.size()) == k_signal) {
        const auto number = parse_count(text.substr(k_signal.size()));
        if (number && *number > 0 && *number < 1000) {
            return run_end{kind::signal, static_cast<int>(*number)};
        }
    }
    return std::nullopt;
}

run_end run_end::worse(const run_end& other) const {
    const auto weight = [](const run_end& e) {
        return e.how == kind::time_limit ? 2 : e.how == kind::signal ? 1 : 0;
    };
    return weight(other) > weight(*this) ? other : *this;
}

std::string seconds_text(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

std::string seconds_two_decimals(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds_of(ms));
    return text;
}

std::string memory_text(std::int64_t kib) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", mib_of(kib));
    return text;
}

std::string short_seconds(std::int64_t ms) {
    const double seconds = seconds_of(ms);
    char text[32];
    const int decimals = seconds < 1 ? 3 : seconds < 10 ? 2 : seconds < 100 ? 1 : 0;
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
    std::string figure = text;
    if (figure.find('.') != std::string::npos) {
        figure.erase(figure.find_last_not_of('0') + 1);
        if (figure.back() == '.') {
            figure.pop_back();
        }
    }
    return figure;
}

std::string short_mib(std::int64_t kib) {
    const double mib = mib_of(kib);
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", mib < 10 ? 1 : 0, mib);
    return text;
}

std::string seconds_words(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::string mib_words(double mib) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", mib);
    return text;
}

std::string figures_line(const run_figures& f) {
    return escaped_field(f.machine) + "\t" + escaped_field(f.document) + "\t" +
           seconds_text(f.wall_ms) + "\t" + seconds_text(f.cpu_ms) + "\t" +
           std::to_string(f.peak_kib) + "\t" + escaped_field(f.end.text());
}

std::optional<run_figures> parse_figures_line(std::string_view line) {
    const std::vector<std::string_view> fields = tab_fields(line);
    if (fields.size() != 6) {
        return std::nullopt;
    }
    auto machine = unescape_line_field(fields[0]);
    auto document = unescape_line_field(fields[1]);
    const auto wall = parse_seconds(fields[2]);
    const auto cpu = parse_seconds(fields[3]);
    const auto peak = parse_count(fields[4]);
    const auto end = run_end::of_text(fields[5]);
    if (!machine || !document || document->empty() || !wall || !cpu || !peak || !end) {
        return std::nullopt;
    }
    return run_figures{std::move(*machine), std::move(*document), *wall, *cpu, *peak, *end};
}

bool is_figures_file(std::string_view name) {
    return name == k_figures_name ||
           (name.substr(0, k_shard_figures_prefix.size()) == k_shard_figures_prefix &&
            name.size() > 4 && name.substr(name.size() - 4) == ".txt");
}

expected<figures_by_document> read_figures_file(const std::string& path) {
    figures_by_document figures;
    const line_file file(path, k_figures_heading);
    // Only a plain file of figures counts: anything else of the name is passed over.
    const expected<line_file::found> found = file.look();
    if (!found || *found != line_file::found::ours) {
        return figures;
    }
    if (status read = file.read([&](std::string_view line) {
            if (auto f = parse_figures_line(line)) {
                std::string document = f->document;
                figures.insert_or_assign(std::move(document), std::move(*f));
            }
        });
        !read) {
        return read.failed();
    }
    return figures;
}

status write_figures_file(const std::string& path, const figures_by_document& figures) {
    std::string text = std::string(k_figures_heading) + "\n";
    for (const auto& [document, f] : figures) {
        text += figures_line(f) + "\n";
    }
    return platform::write_file_atomically(path, text);
}

expected<figures_by_document> read_folder_figures(const std::string& folder) {
    figures_by_document figures;
    if (!platform::path_exists(folder)) {
        return figures;  // a folder that is not there holds none
    }
    const expected<std::vector<std::string>> names = platform::read_directory(folder);
    if (!names) {
        return names.failed();
    }
    for (const std::string& name : *names) {
        if (!is_figures_file(name)) {
            continue;
        }
        expected<figures_by_document> read = read_figures_file(join_path(folder, name));
        if (!read) {
            return read.failed();
        }
        for (auto& [document, f] : *read) {
            figures.insert_or_assign(document, std::move(f));
        }
    }
    return figures;
}
