#pragma once

// One prepared SQLite statement, finalized with its owner. Values are only
// ever bound to its parameters. Failures throw StoreError with SQLite's
// words; the store adds what it was doing.

#include "store/store.h"

#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

namespace service {

class Statement
{
public:
    Statement(sqlite3* db, const char* sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            fail();
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1.
    Statement& bind(int index, std::int64_t value)
    {
        check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    Statement& bind(int index, int value)
    {
        check(sqlite3_bind_int(m_stmt, index, value));
        return *this;
    }
    Statement& bind(int index, std::string_view text)
    {
        if (text.size() > static_cast<std::size_t>(INT_MAX))
            throw StoreError("a text of " + std::to_string(text.size()) + " bytes is too long");
        // An empty view may have no data, and a null pointer would bind NULL.
        check(sqlite3_bind_text(m_stmt, index, text.empty() ? "" : text.data(),
                                static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }

    // True with a row to read, false when done.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail();
        return false;
    }
    // Runs a statement that answers no rows; the rows it changed.
    int run()
    {
        while (step()) {
        }
        return sqlite3_changes(m_db);
    }

    // Columns count from 0.
    std::int64_t int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    int integer(int column) const { return sqlite3_column_int(m_stmt, column); }
    std::string text(int column) const
    {
        const auto* bytes = sqlite3_column_text(m_stmt, column);
        if (!bytes)
            return {};
        return std::string(reinterpret_cast<const char*>(bytes),
                           static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            fail();
    }
    [[noreturn]] void fail() { throw StoreError(sqlite3_errmsg(m_db)); }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace service
