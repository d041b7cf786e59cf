// The start-up floor with the database: the empty-window floor that also opens the encrypted
// database given as its argument with the program's key, read as far as the key is checked
// (the first read derives the key). Nothing else of the program is linked in.
#include "FirstPaintQuit.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <sqlite3.h>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATABASE\n", argv[0]);
        return 2;
    }
    QWidget window;
    window.resize(484, 379);

    // The key comes from the environment or the build, never from the command line.
    QByteArray key = qgetenv("ZELVANE_DB_PASSWORD");
    if (key.isEmpty())
        key = QByteArrayLiteral(ZELVANE_DEFAULT_DB_PASSWORD);
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    bool ok = sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_key(db, key.constData(), key.size()) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "select count(*) from sqlite_master", -1, &stmt, nullptr) == SQLITE_OK &&
              sqlite3_step(stmt) == SQLITE_ROW;
    ok = ok && sqlite3_column_int(stmt, 0) > 0;
    sqlite3_finalize(stmt);
    if (!ok) {
        std::fprintf(stderr, "cannot open the database: %s\n", db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return 1;
    }

    new FirstPaintQuit(&window);
    window.show();
    const int rc = app.exec();
    sqlite3_close(db);
    return rc;
}
