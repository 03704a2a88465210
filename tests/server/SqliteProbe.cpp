// sqlite_probe FILE SQL [--write]: opens a SQLite file read-only (read-write with --write), runs
// one statement and prints "ok" and the first column of each row, or "error: " and SQLite's
// message; exits 0 either way. The layout test runs it as another system user, as a clerk's host
// would read the store.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sqlite_probe FILE SQL [--write]\n");
        return 2;
    }
    const bool write = argc > 3 && std::strcmp(argv[3], "--write") == 0;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(argv[1], &db, write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                             nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        rc = sqlite3_prepare_v2(db, argv[2], -1, &statement, nullptr);
        if (rc == SQLITE_OK) {
            std::string rows;
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(statement, 0);
                rows += ' ';
                rows += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            if (rc == SQLITE_DONE) {
                rc = SQLITE_OK;
                std::printf("ok%s\n", rows.c_str());
            }
        }
        sqlite3_finalize(statement);
    }
    if (rc != SQLITE_OK)
        std::printf("error: %s\n", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return 0;
}
