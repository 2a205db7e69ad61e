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

// An open database. Every call gives the reason when it failed, in the engine's words.
class database {
  public:
    virtual ~database() = default;
    virtual db_engine engine() const = 0;

    // Runs statements that take no values and give no rows (the schema).
    virtual std::optional<std::string> execute(const std::string& sql) = 0;
    // Runs one statement with its values; each row it gives is handed to `row`. The
    // statement is prepared once and kept for the next call with the same text.
    virtual std::optional<std::string> query(std::string_view sql, std::span<const db_value> values,
                                             const row_handler& row = {}) = 0;
    // Runs an INSERT of one row into a table whose key "id" is counted: `id` is the new
    // row's key, or none when the statement let a conflict pass and added nothing.
    virtual std::optional<std::string> insert(std::string_view sql,
                                              std::span<const db_value> values,
                                              std::optional<std::int64_t>& id) = 0;
    // The same for a query of many rows, inside a transaction: they are handed over in
    // batches as they come, never held whole.
    virtual std::optional<std::string> stream(std::string_view sql,
                                              std::span<const db_value> values,
                                              const row_handler& row) = 0;

    // A transaction that writes: one recording at a time, whoever else records into the
    // same database; the others wait for it.
    virtual std::optional<std::string> begin_writing() = 0;
    // A transaction that only reads, and sees one state of the database throughout.
    virtual std::optional<std::string> begin_reading() = 0;
    virtual std::optional<std::string> commit() = 0;
    virtual void rollback() = 0;
};

// True for a PostgreSQL connection URI; anything else names an SQLite file.
bool is_server_uri(std::string_view target);

// The target as it may be shown: a URI without its password.
std::string shown_target(const std::string& target);

// Opens the database; an SQLite file is created when missing. None, with the reason, when
// it cannot be opened or reached.
std::unique_ptr<database> open_database(const std::string& target, std::string& error);

std::unique_ptr<database> open_sqlite(const std::string& path, std::string& error);
std::unique_ptr<database> open_postgresql(const std::string& uri, std::string& error);

}  // namespace history
