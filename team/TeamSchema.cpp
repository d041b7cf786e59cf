/*
 * Cuts marked sections out of the embedded server script and uses them to bring a team server's
 * schema to CurrentVersion. Ensure first asks the catalogs, which any login may read, then either
 * creates the schema from nothing, refuses for missing rights, refuses a newer version, or
 * migrates. migrate runs the numbered sections inside one transaction under an advisory lock, then
 * adds the grants when both roles exist. MayWrite only asks for table privileges.
 */
#include "team/TeamSchema.h"

#include "core/AppError.h"
#include "team/TeamConnection.h"
#include "team/TeamTransaction.h"

#include <QFile>
#include <QList>

namespace
{
// Between the first line and the end line, both exclusive.
QByteArray section(const QByteArray& begin, const QByteArray& end)
{
    // A missing resource yields "", which splits into one empty line that never matches begin, so
    // every section reads as "".
    const QByteArray script = TeamSchema::ServerScript();
    QByteArray out;
    bool inside = false;
    for (const QByteArray& line : script.split('\n')) {
        if (!inside) {
            // Markers are compared after trimming, so indentation or a trailing '\r' from CRLF
            // lines still matches; the marker line itself is not copied.
            inside = line.trimmed() == begin;
            continue;
        }
        if (line.trimmed() == end)
            return out;
        out += line + '\n';
    }
    // A begin marker without its end marker gives "" as well, so a cut-off section counts as
    // missing.
    return QByteArray();
}

QString insufficient(const QString& user, const QString& what)
{
    return QStringLiteral("用户 %1 %2请团队的管理员以数据库所有者身份运行 docs/team-server.sql，"
                          "并授予该用户 zelvane_reader 或 zelvane_editor 角色。")
        .arg(user, what);
}

// Serialises members who make or migrate the schema at the same moment.
const char* const kLockKey = "7460917340117201";
} // namespace

QByteArray TeamSchema::ServerScript()
{
    QFile file(QStringLiteral(":/team/team-server.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray TeamSchema::Migration(int number)
{
    const QByteArray n = QByteArray::number(number);
    // For 1 this looks for the lines "-- migration 1" and "-- end of migration 1"; whole lines are
    // compared, so "-- migration 10" never matches.
    return section("-- migration " + n, "-- end of migration " + n);
}

QByteArray TeamSchema::Grants()
{
    return section("-- grants", "-- end of grants");
}

void TeamSchema::Ensure(TeamConnection& connection)
{
    // The catalogs answer every login, also one without rights on the schema.
    const TeamResult found = connection.Exec(
        "select exists(select 1 from pg_catalog.pg_class c join pg_catalog.pg_namespace n "
        "on n.oid = c.relnamespace where n.nspname = 'zelvane' and c.relname = 'schemaversion'), "
        "exists(select 1 from pg_catalog.pg_namespace where nspname = 'zelvane'), "
        "has_database_privilege(current_database(), 'CREATE'), current_user, current_database()");
    // Columns are read by their position in the select list above.
    const bool tables = found.Boolean(0, 0);
    const bool schema = found.Boolean(0, 1);
    const bool mayCreate = found.Boolean(0, 2);
    const QString user = found.Text(0, 3);
    const QString database = found.Text(0, 4);

    if (!tables) {
        bool may = mayCreate;
        // Once the schema exists, what counts is CREATE on that schema, not CREATE on the
        // database.
        if (schema) {
            may = connection.Exec("select has_schema_privilege('zelvane', 'CREATE')").Boolean(0, 0);
        }
        if (!may)
            throw AppError(insufficient(
                user, QStringLiteral("无权在数据库 %1 中建立团队列表（需要该数据库的 CREATE 权限）。")
                          .arg(database)));
        // From 0, every section from 1 to CurrentVersion runs.
        migrate(connection, 0);
        return;
    }

    const TeamResult rights = connection.Exec("select has_schema_privilege('zelvane', 'USAGE') "
                                              "and has_table_privilege('zelvane.schemaversion', 'SELECT') "
                                              "and has_table_privilege('zelvane.computegroup', 'SELECT') "
                                              "and has_table_privilege('zelvane.compute', 'SELECT')");
    if (!rights.Boolean(0, 0))
        throw AppError(insufficient(
            user,
            QStringLiteral("无权读取团队列表（需要模式 zelvane 的 USAGE 权限和其中各表的 SELECT 权限）。")));

    // An empty schemaversion table reads as version 0 through coalesce.
    const int version =
        int(connection.Exec("select coalesce(max(version), 0) from zelvane.schemaversion").Integer(0, 0));
    if (version > CurrentVersion)
        throw AppError(QStringLiteral("服务器上的团队列表由较新版本的 Zelvane 建立（结构版本 %1），"
                                      "请先更新本程序。")
                           .arg(version));
    if (version == CurrentVersion)
        return;
    try {
        migrate(connection, version);
    } catch (const AppError&) {
        // 42501 is PostgreSQL's insufficient_privilege state; any other failure is rethrown
        // unchanged.
        if (connection.SqlState() != QLatin1String("42501"))
            throw;
        throw AppError(insufficient(
            user, QStringLiteral("无权把团队列表的结构从版本 %1 升级到 %2（需要模式 zelvane 的所有者权限）。")
                      .arg(version)
                      .arg(CurrentVersion)));
    }
}

void TeamSchema::migrate(TeamConnection& connection, int from)
{
    // If a section throws, the transaction's destructor rolls back, so nothing from an unfinished
    // migration stays.
    TeamTransaction transaction(connection);
    // The lock ends with the transaction, so a second member running Ensure waits here until the
    // first commits or rolls back.
    connection.Exec("select pg_advisory_xact_lock($1::bigint)", {QString::fromLatin1(kLockKey)});
    // Each section makes only what is missing, so one that another member ran meanwhile is harmless.
    for (int n = from + 1; n <= CurrentVersion; ++n) {
        const QByteArray sql = Migration(n);
        if (sql.isEmpty())
            throw AppError(QStringLiteral("团队列表的结构版本 %1 缺失。").arg(n));
        connection.ExecScript(sql);
    }
    // The roles of the script, when the administrator has made them, see what we made.
    const TeamResult roles = connection.Exec(
        "select count(*) from pg_catalog.pg_roles where rolname in ('zelvane_reader', 'zelvane_editor')");
    // The filter names exactly two roles, so a count of 2 means both exist.
    if (roles.Integer(0, 0) == 2)
        connection.ExecScript(Grants());
    transaction.Commit();
}

bool TeamSchema::MayWrite(TeamConnection& connection)
{
    // All four privileges are needed; any one missing makes this false.
    return connection
        .Exec("select has_table_privilege('zelvane.compute', 'INSERT') "
              "and has_table_privilege('zelvane.compute', 'UPDATE') "
              "and has_table_privilege('zelvane.computegroup', 'INSERT') "
              "and has_table_privilege('zelvane.computegroup', 'UPDATE')")
        .Boolean(0, 0);
}
