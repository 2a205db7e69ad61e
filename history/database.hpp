#pragma once

// The results history's one way to a database: an SQLite file, or a PostgreSQL server
// reached by a connection URI. The history speaks plain SQL that both understand, with
// every value bound to a parameter `$1`, `$2`, ... (numbered in the order they first
// appear), never written into the SQL text.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/expected.hpp"

namespace history {

// A value bound to a parameter: none (SQL NULL), an integer or a text.
using db_value = std::variant<std::monostate, std::int64_t, std::string>;

// One row of a query's result, valid during the call that hands it over.
class db_row {
  public:
    virtual ~db_row() = default;
    virtual bool is_null(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual std::string_view text(int column) const = 0;
    // The text, or none for NULL.
    std::optional<std::string> optional_text(int column) const {
        return is_null(column) ? std::nullopt : std::optional<std::string>(text(column));
    }
};

using row_handler = std::function<void(const db_row& row)>;

enum class db_engine { sqlite, postgresql };

// An open database, owning its connection. Every call's failure is in the engine's words.
class database {
  public:
    database() = default;
    database(const database&) = delete;
    database& operator=(const database&) = delete;
    virtual ~database() = default;
    virtual db_engine engine() const = 0;

    // Runs statements that take no values and give no rows (the schema).
    virtual status execute(const std::string& sql) = 0;
    // Runs one statement with its values; each row it gives is handed to `row`. The
    // statement is prepared once and kept for the next call with the same text.
    virtual status query(std::string_view sql, std::span<const db_value> values,
                         const row_handler& row = {}) = 0;
    // Runs an INSERT of one row into a table whose key "id" is counted: the new row's key,
    // or none when the statement let a conflict pass and added nothing.
    virtual expected<std::optional<std::int64_t>> insert(std::string_view sql,
                                                         std::span<const db_value> values) = 0;
    // The same for a query of many rows, inside a transaction: they are handed over in
    // batches as they come, never held whole.
    virtual status stream(std::string_view sql, std::span<const db_value> values,
                          const row_handler& row) = 0;

    // A transaction that writes: one recording at a time, whoever else records into the
    // same database; the others wait for it.
    virtual status begin_writing() = 0;
    // A transaction that only reads, and sees one state of the database throughout.
    virtual status begin_reading() = 0;
    virtual status commit() = 0;
    virtual void rollback() = 0;
};

// A transaction of a database, begun when it is made and rolled back when it goes without
// its commit: whatever way the work in it ends early, nothing of it stays.
class transaction {
  public:
    enum class kind { writing, reading };

    static expected<transaction> begin(database& db, kind what);
    transaction(transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    transaction& operator=(transaction&&) = delete;
    transaction(const transaction&) = delete;
    ~transaction() {
        if (db_ != nullptr) {
            db_->rollback();
        }
    }

    // Commits what was done in it; a failure leaves it rolled back.
    status commit();

  private:
    explicit transaction(database& db) : db_(&db) {}
    database* db_;  // none once committed or rolled back
};

// True for a PostgreSQL connection URI; anything else names an SQLite file.
bool is_server_uri(std::string_view target);

// The target as it may be shown: a URI without its password.
std::string shown_target(const std::string& target);

// Opens the database; an SQLite file is created when missing. A failure when it cannot be
// opened or reached.
expected<std::unique_ptr<database>> open_database(const std::string& target);

expected<std::unique_ptr<database>> open_sqlite(const std::string& path);
expected<std::unique_ptr<database>> open_postgresql(const std::string& uri);

}  // namespace history
