/*
 * Implements the database interface on one SQLite connection. open_sqlite opens and configures the
 * connection and hands it to sqlite_database, which owns it from then on. Reads and writes with
 * values go through query, which takes a statement from the cache, binds the values, steps through
 * the rows and resets the statement for its next use. Transaction control goes through execute,
 * which takes plain SQL without values.
 */
#include <sqlite3.h>

#include <cstring>
#include <map>
#include <vector>

#include "history/database.hpp"

namespace history {

namespace {

// A recording that waits for another one to end gives up after this long.
constexpr int k_busy_timeout_ms = 10 * 60 * 1000;

// A view of the row the statement stands on, handed to the row handler. It is good only during
// that call, as the next step replaces the values beneath it.
class sqlite_row : public db_row {
  public:
    explicit sqlite_row(sqlite3_stmt* statement) : statement_(statement) {}
    bool is_null(int column) const override {
        return sqlite3_column_type(statement_, column) == SQLITE_NULL;
    }
    std::int64_t integer(int column) const override {
        return sqlite3_column_int64(statement_, column);
    }
    // The bytes belong to SQLite and last until the next step or reset, so a handler has to copy
    // what it keeps. NULL and an empty text both give an empty view; is_null tells them apart.
    std::string_view text(int column) const override {
        const auto* bytes = sqlite3_column_text(statement_, column);
        // Asked after the text, since fetching it may convert the value and so change its size in
        // bytes.
        const int size = sqlite3_column_bytes(statement_, column);
        return bytes == nullptr ? std::string_view()
                                : std::string_view(reinterpret_cast<const char*>(bytes),
                                                   static_cast<std::size_t>(size));
    }

  private:
    sqlite3_stmt* statement_;
};

class sqlite_database : public database {
  public:
    explicit sqlite_database(sqlite3* db) : db_(db) {}
    ~sqlite_database() override {
        // Statements go before the connection: sqlite3_close refuses to close while one is left
        // unfinalized.
        for (auto& [sql, statement] : statements_) {
            sqlite3_finalize(statement.handle);
        }
        sqlite3_close(db_);
    }

    db_engine engine() const override { return db_engine::sqlite; }

    status execute(const std::string& sql) override {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            // Copied before sqlite3_free releases the message, which SQLite allocated.
            std::string reason = message != nullptr ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            return fail(reason);
        }
        return {};
    }

    // Statements are shared by their SQL text, so a row handler must not run the same text again:
    // it would get this very statement in the middle of its rows. An empty handler is allowed, for
    // writes and for reads made only to see whether they succeed.
    status query(std::string_view sql, std::span<const db_value> values,
                 const row_handler& row) override {
        const prepared_statement* found = prepared(sql);
        if (found == nullptr) {
            return fail(sqlite3_errmsg(db_));
        }
        sqlite3_stmt* statement = found->handle;
        if (status bound = bind(*found, values); !bound) {
            sqlite3_reset(statement);
            return bound;
        }
        const sqlite_row current(statement);
        int status;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            if (row) {
                row(current);
            }
        }
        std::optional<std::string> failure;
        if (status != SQLITE_DONE) {
            // Copied before the reset, as later SQLite calls may overwrite the message.
            failure = sqlite3_errmsg(db_);
        }
        sqlite3_reset(statement);
        // Bound texts point into the caller's values, which may be gone once this returns.
        sqlite3_clear_bindings(statement);
        if (failure) {
            return fail(*failure);
        }
        return {};
    }

    expected<std::optional<std::int64_t>> insert(std::string_view sql,
                                                 std::span<const db_value> values) override {
        if (status done = query(sql, values, {}); !done) {
            return done.failed();
        }
        // An insert that a conflict clause turned into nothing changes no row, and
        // sqlite3_last_insert_rowid would then still give the id of an earlier insert.
        if (sqlite3_changes(db_) > 0) {
            return std::optional<std::int64_t>(sqlite3_last_insert_rowid(db_));
        }
        return std::optional<std::int64_t>();
    }

    status stream(std::string_view sql, std::span<const db_value> values,
                  const row_handler& row) override {
        // query already steps row by row without gathering the result, so a long read needs
        // nothing more.
        return query(sql, values, row);
    }

    // Takes the write lock at once, so that waiting for another writer happens here and not
    // halfway through, when a read would have to turn into a write.
    status begin_writing() override { return execute("BEGIN IMMEDIATE"); }
    status begin_reading() override { return execute("BEGIN"); }
    status commit() override { return execute("COMMIT"); }
    void rollback() override {
        // Autocommit is off only inside a transaction. SQLite ends some by itself after an error,
        // and a ROLLBACK would then fail.
        if (sqlite3_get_autocommit(db_) == 0) {
            // A rollback that fails leaves the transaction to end with the connection.
            (void)execute("ROLLBACK");
        }
    }

  private:
    // A statement prepared once, with where each value `$N` goes.
    struct prepared_statement {
        sqlite3_stmt* handle = nullptr;
        std::vector<int> slots;  // slots[N - 1]: the parameter index of `$N`, 0 for none
    };

    // The statement of that text, prepared once and kept.
    const prepared_statement* prepared(std::string_view sql) {
        // std::less<> lets the map be searched by string_view without building a string.
        const auto found = statements_.find(sql);
        if (found != statements_.end()) {
            return &found->second;
        }
        prepared_statement statement;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement.handle,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement.handle);
            return nullptr;
        }
        // SQLite treats $N as a name and numbers parameters by first appearance. In "a = $2 AND b
        // = $1", $2 has index 1 and $1 index 2, so slots is {2, 1}.
        const int count = sqlite3_bind_parameter_count(statement.handle);
        for (int n = 1; n <= count; ++n) {
            const std::string name = "$" + std::to_string(n);
            statement.slots.push_back(sqlite3_bind_parameter_index(statement.handle, name.c_str()));
        }
        // Map nodes stay in place when others are added, so the pointer remains valid for as long
        // as the database object lives.
        return &statements_.emplace(sql, statement).first->second;
    }

    // The values stay where they are until the statement is reset, so they are not copied.
    status bind(const prepared_statement& statement, std::span<const db_value> values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int at = i < statement.slots.size() ? statement.slots[i] : 0;
            if (at == 0) {
                return fail("the statement has no parameter $" + std::to_string(i + 1));
            }
            int status = SQLITE_OK;
            if (const auto* number = std::get_if<std::int64_t>(&values[i])) {
                status = sqlite3_bind_int64(statement.handle, at, *number);
            } else if (const auto* text = std::get_if<std::string>(&values[i])) {
                // SQLITE_STATIC tells SQLite not to copy the text.
                status = sqlite3_bind_text(statement.handle, at, text->data(),
                                           static_cast<int>(text->size()), SQLITE_STATIC);
            } else {
                status = sqlite3_bind_null(statement.handle, at);
            }
            if (status != SQLITE_OK) {
                return fail(sqlite3_errmsg(db_));
            }
        }
        return {};
    }

    sqlite3* db_;
    std::map<std::string, prepared_statement, std::less<>> statements_;
};

}  // namespace

// A missing file is created as an empty database.
expected<std::unique_ptr<database>> open_sqlite(const std::string& path) {
    sqlite3* db = nullptr;
    const int opened_as =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened_as != SQLITE_OK) {
        std::string reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(opened_as);
        // SQLite says "unable to open database file" for every reason the system had.
        if (const int system = db != nullptr ? sqlite3_system_errno(db) : 0; system != 0) {
            reason += "\n'" + path + "': " + std::strerror(system);
        }
        // A failed open usually still leaves a handle to close, and its message had to be copied
        // first. Closing a null handle does nothing.
        sqlite3_close(db);
        return fail(reason);
    }
    sqlite3_busy_timeout(db, k_busy_timeout_ms);
    // A pass's indexes grow in random order; a larger cache keeps them from going to the
    // disk page by page before the commit.
    sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    sqlite3_extended_result_codes(db, 1);
    // The object owns the connection from here, so the early return below closes it.
    auto opened = std::make_unique<sqlite_database>(db);
    // A file that is no database says so at its first read, not at the open.
    if (status read = opened->query("SELECT count(*) FROM sqlite_master", {}, {}); !read) {
        return read.failed();
    }
    return std::unique_ptr<database>(std::move(opened));
}

}  // namespace history
