#include "arguments.hpp"

#include "platform.hpp"

std::optional<runner_arguments> parse_arguments(const std::vector<std::string>& arguments) {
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
                                                                            : nullptr;
        if (valued != nullptr) {
            if (!value(*valued)) {
                return std::nullopt;
            }
        } else if (argument == "--prepare") {
            a.prepare = true;
        } else if (argument == "--resume") {
            a.resume = true;
        } else if (a.section) {
            return std::nullopt;
        } else {
            a.section = argument;
        }
    }
    if ((a.prepare ? 1 : 0) + (a.shard ? 1 : 0) + (a.shards ? 1 : 0) + (a.against ? 1 : 0) > 1) {
        return std::nullopt;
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

status settle_role(pass_context& ctx, const runner_arguments& arguments) {
    runner_settings& s = ctx.settings;
    if (arguments.shard) {
        s.shard = arguments.shard;
    }
    if (arguments.resume) {
        s.resume = 1;
    }
    if (arguments.jobs) {
        const auto jobs = whole_number(*arguments.jobs);
        if (!jobs) {
            return fail("'" + *arguments.jobs + "' is not a number of jobs");
        }
        s.jobs = *jobs;
    }
    if (arguments.prepare) {
        ctx.role = pass_role::prepare;
    } else if (arguments.shards) {
        ctx.role = pass_role::check;
        ctx.shard_count = whole_number(*arguments.shards).value_or(0);
        if (ctx.shard_count < 1) {
            return fail("'" + *arguments.shards + "' is not a number of shards");
        }
    } else if (is_set(s.shard)) {
        ctx.role = pass_role::shard;
        const auto shard = parse_shard(*s.shard);
        if (!shard) {
            return fail("'" + *s.shard + "' is not a shard: give K/N, K from 1 to N");
        }
        ctx.shard_number = shard->number;
        ctx.shard_count = shard->count;
    }
    if (ctx.role != pass_role::whole) {
        ctx.instance = platform::host_name() + "." + ctx.process_id;
    }
    return {};
}
