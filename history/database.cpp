/*
 * Picks the database engine from the form of the target, prepares a target for display, and
 * carries out the start and commit of a transaction. A transaction object exists only after a
 * successful begin, and from then on either its commit or its destructor ends it.
 */
#include "history/database.hpp"

#include <utility>

namespace history {

namespace {

constexpr std::string_view k_uri_schemes[] = {"postgresql://", "postgres://"};

}  // namespace

bool is_server_uri(std::string_view target) {
    for (const std::string_view scheme : k_uri_schemes) {
        // substr stops at the end of a shorter target, so no length check is needed. The
        // comparison is case-sensitive.
        if (target.substr(0, scheme.size()) == scheme) {
            return true;
        }
    }
    return false;
}

std::string shown_target(const std::string& target) {
    if (!is_server_uri(target)) {
        return target;
    }
    std::string shown = target;
    // The user part of the authority: "user:password@" before the host.
    const std::size_t authority = shown.find("://") + 3;
    const std::size_t end = shown.find_first_of("/?", authority);
    // Searching backwards from the end of the authority finds its last "@" and ignores any in the
    // path or parameters. "u:p@h/db" becomes "u@h/db".
    const std::size_t at = shown.rfind('@', end == std::string::npos ? shown.size() : end);
    if (at != std::string::npos && at >= authority) {
        const std::size_t colon = shown.find(':', authority);
        // A colon after the "@" belongs to the port, as in "u@h:5432", and must stay.
        if (colon != std::string::npos && colon < at) {
            shown.erase(colon, at - colon);
        }
    }
    // A password among the parameters after "?".
    const std::size_t query = shown.find('?');
    if (query != std::string::npos) {
        std::string kept;
        std::size_t from = query + 1;
        // When from equals the size, the last parameter is empty and is dropped; next + 1 then
        // ends the loop. "?a=1&password=x&b=2" becomes "?a=1&b=2", and when nothing is kept the
        // "?" goes too.
        while (from <= shown.size()) {
            std::size_t next = shown.find('&', from);
            if (next == std::string::npos) {
                next = shown.size();
            }
            const std::string parameter = shown.substr(from, next - from);
            if (parameter.rfind("password=", 0) != 0 && !parameter.empty()) {
                kept += (kept.empty() ? "" : "&") + parameter;
            }
            from = next + 1;
        }
        shown = shown.substr(0, query) + (kept.empty() ? "" : "?" + kept);
    }
    return shown;
}

expected<std::unique_ptr<database>> open_database(const std::string& target) {
    return is_server_uri(target) ? open_postgresql(target) : open_sqlite(target);
}

expected<transaction> transaction::begin(database& db, kind what) {
    const status begun = what == kind::writing ? db.begin_writing() : db.begin_reading();
    // No transaction object exists yet whose destructor could roll back, so it is done by hand.
    if (!begun) {
        // Whatever the engine began of it goes.
        db.rollback();
        return begun.failed();
    }
    return transaction(db);
}

status transaction::commit() {
    // Clearing db_ first keeps the destructor from rolling back after this call. It also means
    // commit may be called only once on a transaction.
    database* db = std::exchange(db_, nullptr);
    const status committed = db->commit();
    if (!committed) {
        db->rollback();
    }
    return committed;
}

}  // namespace history
