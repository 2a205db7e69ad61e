#include <libpq-fe.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "history/database.hpp"

namespace history {

namespace {

// Rows fetched from a cursor at a time: a few megabytes of a large read.
constexpr int k_fetch_rows = 50000;
// Held by a recording for its transaction, so that recordings into one database take turns
// whichever tables they touch. An advisory lock is named by one number for the whole
// database; this one is the kit's own, picked once at random so as to meet no other
// program's lock, and it never changes, so that recorders of every version of the kit take
// turns with each other.
constexpr const char* k_recording_lock = "SELECT pg_advisory_xact_lock(7316110)";

struct result_deleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using result_ptr = std::unique_ptr<PGresult, result_deleter>;

// The server's or the library's message on one line.
std::string one_line(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return text.empty() ? "unknown failure" : text;
}

class postgresql_row : public db_row {
  public:
    postgresql_row(const PGresult* result, int row) : result_(result), row_(row) {}
    bool is_null(int column) const override { return PQgetisnull(result_, row_, column) != 0; }
    std::int64_t integer(int column) const override {
        return std::strtoll(PQgetvalue(result_, row_, column), nullptr, 10);
    }
    std::string_view text(int column) const override {
        return std::string_view(PQgetvalue(result_, row_, column),
                                static_cast<std::size_t>(PQgetlength(result_, row_, column)));
    }

  private:
    const PGresult* result_;
    int row_;
};

// The values as libpq takes them: texts, or null pointers for NULL.
struct bound_values {
    explicit bound_values(std::span<const db_value> values) {
        texts.reserve(values.size());
        for (const db_value& value : values) {
            if (const auto* number = std::get_if<std::int64_t>(&value)) {
                texts.push_back(std::to_string(*number));
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                texts.push_back(*text);
            } else {
                texts.emplace_back();
            }
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            pointers.push_back(
                std::holds_alternative<std::monostate>(values[i]) ? nullptr : texts[i].c_str());
        }
    }
    int count() const { return static_cast<int>(pointers.size()); }
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
};

void hand_rows(const PGresult* result, const row_handler& row) {
    if (!row) {
        return;
    }
    const int rows = PQntuples(result);
    for (int i = 0; i < rows; ++i) {
        row(postgresql_row(result, i));
    }
}

class postgresql_database : public database {
  public:
    explicit postgresql_database(PGconn* connection) : connection_(connection) {}
    ~postgresql_database() override { PQfinish(connection_); }

    db_engine engine() const override { return db_engine::postgresql; }

    status execute(const std::string& sql) override {
        return check(result_ptr(PQexec(connection_, sql.c_str())));
    }

    status query(std::string_view sql, std::span<const db_value> values,
                 const row_handler& row) override {
        const expected<const std::string*> name = prepared(sql);
        if (!name) {
            return name.failed();
        }
        const bound_values bound(values);
        result_ptr result(PQexecPrepared(connection_, (*name)->c_str(), bound.count(),
                                         bound.pointers.data(), nullptr, nullptr, 0));
        if (status done = check(result); !done) {
            return done;
        }
        hand_rows(result.get(), row);
        return {};
    }

    expected<std::optional<std::int64_t>> insert(std::string_view sql,
                                                 std::span<const db_value> values) override {
        std::optional<std::int64_t> id;
        if (status done = query(std::string(sql) + " RETURNING id", values,
                                [&](const db_row& row) { id = row.integer(0); });
            !done) {
            return done.failed();
        }
        return id;
    }

    status stream(std::string_view sql, std::span<const db_value> values,
                  const row_handler& row) override {
        const bound_values bound(values);
        const std::string declare = "DECLARE kit_rows NO SCROLL CURSOR FOR " + std::string(sql);
        if (status declared =
                check(result_ptr(PQexecParams(connection_, declare.c_str(), bound.count(), nullptr,
                                              bound.pointers.data(), nullptr, nullptr, 0)));
            !declared) {
            return declared;
        }
        const std::string fetch = "FETCH " + std::to_string(k_fetch_rows) + " FROM kit_rows";
        for (;;) {
            result_ptr batch(PQexec(connection_, fetch.c_str()));
            if (status fetched = check(batch); !fetched) {
                return fetched;
            }
            hand_rows(batch.get(), row);
            if (PQntuples(batch.get()) < k_fetch_rows) {
                break;
            }
        }
        return execute("CLOSE kit_rows");
    }

    status begin_writing() override {
        if (status begun = execute("BEGIN"); !begun) {
            return begun;
        }
        return execute(k_recording_lock);
    }
    status begin_reading() override {
        return execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
    status commit() override { return execute("COMMIT"); }
    void rollback() override {
        if (PQtransactionStatus(connection_) != PQTRANS_IDLE) {
            // A rollback that fails leaves the transaction to end with the connection.
            (void)execute("ROLLBACK");
        }
    }

  private:
    status check(const result_ptr& result) {
        const ExecStatusType got = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (got == PGRES_COMMAND_OK || got == PGRES_TUPLES_OK) {
            return {};
        }
        return fail(
            one_line(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection_)));
    }

    // The name of the statement of that text, prepared once on the server.
    expected<const std::string*> prepared(std::string_view sql) {
        const auto found = names_.find(sql);
        if (found != names_.end()) {
            return &found->second;
        }
        std::string name = "kit_" + std::to_string(names_.size() + 1);
        const std::string text(sql);
        const result_ptr result(PQprepare(connection_, name.c_str(), text.c_str(), 0, nullptr));
        if (status done = check(result); !done) {
            return done.failed();
        }
        return &names_.emplace(text, std::move(name)).first->second;
    }

    PGconn* connection_;
    std::map<std::string, std::string, std::less<>> names_;
};

void ignore_notice(void*, const char*) {}

}  // namespace

expected<std::unique_ptr<database>> open_postgresql(const std::string& uri) {
    // A URI that libpq refuses is told as libpq tells it, before any connection is tried.
    char* refusal = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &refusal);
    if (options == nullptr) {
        const std::string reason =
            one_line(refusal != nullptr ? refusal : "the URI cannot be read");
        PQfreemem(refusal);
        return fail(reason);
    }
    PQconninfoFree(options);
    PGconn* connection = PQconnectdb(uri.c_str());
    if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
        const std::string reason =
            one_line(connection != nullptr ? PQerrorMessage(connection) : "out of memory");
        PQfinish(connection);
        return fail(reason);
    }
    PQsetNoticeProcessor(connection, ignore_notice, nullptr);
    return std::unique_ptr<database>(std::make_unique<postgresql_database>(connection));
}

}  // namespace history
