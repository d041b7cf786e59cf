// Answers queries with the find bar's matcher: reads rows (name, address, account, note separated
// by tabs, one a line) and queries (one a line) and prints, for each query, the numbers of the rows
// it shows, separated by blanks.
#include "core/FindMatcher.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        QTextStream(stderr) << "usage: find_eval ROWS.tsv QUERIES.txt\n";
        return 2;
    }
    QFile rowFile(QString::fromLocal8Bit(argv[1]));
    QFile queryFile(QString::fromLocal8Bit(argv[2]));
    if (!rowFile.open(QIODevice::ReadOnly) || !queryFile.open(QIODevice::ReadOnly))
        return 1;
    std::vector<FindMatcher::Keys> keys;
    for (const QString& line :
         QString::fromUtf8(rowFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        keys.push_back(FindMatcher::MakeKeys(f.value(0), f.value(1), f.value(2), f.value(3)));
    }
    QTextStream out(stdout);
    for (const QString& query :
         QString::fromUtf8(queryFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const FindMatcher matcher(query);
        QStringList shown;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (matcher.Matches(keys[i]))
                shown << QString::number(i);
        }
        out << shown.join(QLatin1Char(' ')) << '\n';
    }
    return 0;
}
