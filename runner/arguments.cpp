#include "runner/arguments.hpp"

#include "common/platform.hpp"

namespace {

failure refused(const std::string& why) {
    return fail(std::string(k_runner_usage) + "\n" + why + "\nusage: " + k_runner_options_usage);
}

}  // namespace

expected<runner_arguments> parse_arguments(const std::vector<std::string>& arguments) {
    runner_arguments a;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](std::optional<std::string>& target) {
            if (i + 1 >= arguments.size()) {
                return false;
            }
            target = arguments[++i];
            return true;
        };
        std::optional<std::string>* valued = argument == "--shard"          ? &a.shard
                                             : argument == "--jobs"         ? &a.jobs
                                             : argument == "--check-shards" ? &a.shards
                                             : argument == "--against"      ? &a.against
                                             : argument == "--pass"         ? &a.pass
                                             : argument == "--machine"      ? &a.machine
                                             : argument == "--executable"   ? &a.executable
                                             : argument == "--output"       ? &a.output
                                                                            : nullptr;
        if (valued != nullptr) {
            if (!value(*valued)) {
                return refused("'" + argument + "' needs a value after it");
            }
        } else if (argument == "--set") {
            std::optional<std::string> pair;
            if (!value(pair)) {
                return refused("'--set' needs NAME=VALUE after it");
            }
            a.sets.push_back(std::move(*pair));
        } else if (argument == "--prepare") {
            a.prepare = true;
        } else if (argument == "--resume") {
            a.resume = true;
        } else if (a.section) {
            return refused("one section only: '" + *a.section + "', then '" + argument + "'");
        } else {
            a.section = argument;
        }
    }
    if ((a.prepare ? 1 : 0) + (a.shard ? 1 : 0) + (a.shards ? 1 : 0) + (a.against ? 1 : 0) > 1) {
        return refused("--prepare, --shard, --check-shards and --against: one of them only");
    }
    // A pass run again writes into a folder of its own, and its settings are the pass's.
    if (a.pass && !a.output) {
        return refused("--pass needs --output, the folder its runs are written to");
    }
    if (a.pass && (a.section || a.prepare || a.shard || a.shards)) {
        return refused("--pass takes its settings from the pass: no section, --prepare or shards");
    }
    return a;
}

std::optional<int> whole_number(const std::string& text) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoi(text);
}

std::optional<shard_number> parse_shard(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    const auto k = whole_number(text.substr(0, slash));
    const auto n = whole_number(text.substr(slash + 1));
    if (!k || !n || *k < 1 || *k > *n) {
        return std::nullopt;
    }
    return shard_number{*k, *n};
}

expected<runner_settings> with_arguments(runner_settings settings,
                                         const runner_arguments& arguments) {
    if (arguments.shard) {
        settings.shard = arguments.shard;
    }
    if (arguments.resume) {
        settings.resume = 1;
    }
    if (arguments.jobs) {
        const auto jobs = whole_number(*arguments.jobs);
        if (!jobs) {
            return fail("'" + *arguments.jobs + "' is not a number of jobs");
        }
        settings.jobs = *jobs;
    }
    if (arguments.machine) {
        // A name is a literal of XPath in quotes it does not hold.
        if (arguments.machine->find('\'') != std::string::npos &&
            arguments.machine->find('"') != std::string::npos) {
            return fail("'" + *arguments.machine + "' is no machine name the runner can select");
        }
        const char quote = arguments.machine->find('\'') == std::string::npos ? '\'' : '"';
        settings.xpath_expr = "DRIVER_ROOT[@name=" + std::string(1, quote) + *arguments.machine +
                              std::string(1, quote) + "]";
    }
    if (arguments.executable) {
        settings.executable = arguments.executable;
    }
    if (arguments.output) {
        settings.output_folder = arguments.output;
        settings.clear_output_folder = 1;
    }
    return settings;
}

expected<runner_role> settle_role(const runner_settings& settings,
                                  const runner_arguments& arguments) {
    runner_role r;
    if (arguments.prepare) {
        r.role = pass_role::prepare;
    } else if (arguments.shards) {
        r.role = pass_role::check;
        r.shard_count = whole_number(*arguments.shards).value_or(0);
        if (r.shard_count < 1) {
            return fail("'" + *arguments.shards + "' is not a number of shards");
        }
    } else if (is_set(settings.shard)) {
        r.role = pass_role::shard;
        const auto shard = parse_shard(*settings.shard);
        if (!shard) {
            return fail("'" + *settings.shard + "' is not a shard: give K/N, K from 1 to N");
        }
        r.shard_number = shard->number;
        r.shard_count = shard->count;
    }
    return r;
}

runner_place placed(runner_place place, pass_role role) {
    if (role != pass_role::whole) {
        place.instance = platform::host_name() + "." + place.process_id;
    }
    place.pause_file = "pause." + place.process_id;
    return place;
}
