#include "FuzzSupport.h"

#include "datamodule/DM_Unit.h"
#include "store/DbConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz
{

namespace
{

QString g_tempDir;

// Removes the private folder when the run ends normally; after a crash it stays for a look.
struct TempDirRemover {
    ~TempDirRemover()
    {
        if (!g_tempDir.isEmpty())
            QDir(g_tempDir).removeRecursively();
    }
};

} // namespace

void SetUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelvane-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_tempDir = QString::fromStdString(pattern) + QLatin1Char('/');
    static TempDirRemover remover;

    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        ::setenv(name, pattern.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // Arguments that outlive the application object, as Qt requires.
    static int argc = 1;
    static char name[] = "zelvane-fuzz";
    static char* argv[] = {name, nullptr};
    // Never deleted: it lives as long as the process, and tearing Qt down from a static
    // destructor at exit would only add ways to crash that are not the program's.
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

QString TempDir()
{
    return g_tempDir;
}

void Fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "\n==== property broken: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "%s\n", detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

void CreateTables(DbConnection& conn)
{
    for (const QString& statement : TDM::SchemaStatements())
        conn.ExecSQL(statement);
}

QString Shown(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u < 0x7F && u != '\\')
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace fuzz
