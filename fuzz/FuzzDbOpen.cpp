// Opening a damaged database file: each input is written to a file that DbConnection opens with
// the default password, and the list of computers is then read as the main window reads it. The
// file is refused with an AppError or read; never a crash, a hang or another exception.
//
// Seeds are real database files made by this program (see fuzz/README.md). Every open derives the
// key from the password afresh; so that the fuzzer spends its time on the file and not on the
// derivation, this target (and nothing else) lowers SQLCipher's key-derivation rounds for every
// connection of the process before the first one opens. Its seeds are made with the same setting
// and open only with it.
#include "FuzzSupport.h"

#include "core/AppError.h"
#include "store/ComputerRecord.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"

#include <QFile>
#include <cstdlib>
#include <sqlite3.h>

namespace
{

constexpr int kKdfIterations = 4;

// SQLCipher's default for connections keyed from now on; a throw-away connection carries it.
void lowerKeyDerivation()
{
    sqlite3* db = nullptr;
    const QByteArray pragma = "PRAGMA cipher_default_kdf_iter = " + QByteArray::number(kKdfIterations);
    const bool ok = sqlite3_open(":memory:", &db) == SQLITE_OK &&
                    sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    fuzz::Check(ok, "SQLCipher takes the default key-derivation rounds");
}

// A small database as the program leaves it: both tables, two computers, a window position.
void makeDatabase(const QString& path)
{
    QFile::remove(path);
    DbConnection conn;
    conn.SetDatabase(path);
    conn.SetPassword(DbConnection::DefaultPassword());
    conn.Open();
    fuzz::CreateTables(conn);
    DbQuery q(conn);
    ComputerRecord r;
    r.cname = QStringLiteral("office");
    r.ipaddress = QStringLiteral("192.0.2.10");
    r.account = QStringLiteral("admin");
    r.loginpwd = QStringLiteral("not-a-real-password");
    r.fullscreen = 2;
    ComputerRecord::InsertCompute(q, r);
    r.cname = QStringLiteral("lab \"x\"");
    r.ipaddress = QStringLiteral("lab.example");
    r.ipport = 3390;
    r.fullscreen = 1;
    r.screenwidth = 1280;
    r.screenheight = 800;
    r.driver = 1;
    r.memo = QStringLiteral("note");
    ComputerRecord::InsertCompute(q, r);
    conn.ExecSQL(QStringLiteral("insert into settings(settingkey,settingvalue) values('MainTop','120')"));
    conn.Close();
}

// Opens the file and reads the list; the number of rows read, or -1 when it was refused.
int openAndList(const QString& path)
{
    try {
        DbConnection conn;
        conn.SetDatabase(path);
        conn.SetPassword(DbConnection::DefaultPassword());
        conn.Open();
        DbQuery q(conn);
        ComputerRecord::ListCompute(q);
        int rows = 0;
        for (; !q.Eof(); q.Next(), ++rows) {
            q.FieldAsInteger(QStringLiteral("id"));
            q.FieldAsString(QStringLiteral("cname"));
            q.FieldAsString(QStringLiteral("ipaddress"));
            q.FieldAsInteger(QStringLiteral("ipport"));
            q.FieldAsString(QStringLiteral("account"));
            q.FieldAsString(QStringLiteral("memo"));
        }
        return rows;
    } catch (const AppError&) {
        return -1;
    }
}

QString g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUp();
    lowerKeyDerivation();

    // ZELVANE_FUZZ_WRITE_SEED=FILE: write a seed database there and stop.
    if (const char* seed = std::getenv("ZELVANE_FUZZ_WRITE_SEED")) {
        makeDatabase(QString::fromLocal8Bit(seed));
        std::exit(openAndList(QString::fromLocal8Bit(seed)) == 2 ? 0 : 1);
    }

    // The path the inputs are written to; first a fresh database there must read back whole, or
    // every input would only exercise the refusal.
    g_path = fuzz::TempDir() + QStringLiteral("darav.prop");
    makeDatabase(g_path);
    fuzz::Check(openAndList(g_path) == 2, "a fresh database reads back");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        // A new file each time: cutting the old one short makes the file system flush it on close.
        QFile::remove(g_path);
        QFile file(g_path);
        fuzz::Check(file.open(QIODevice::WriteOnly), "the input file can be written");
        fuzz::Check(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
                        static_cast<qint64>(size),
                    "the input file can be written");
    }
    openAndList(g_path);
    return 0;
}
