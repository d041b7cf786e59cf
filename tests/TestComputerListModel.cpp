// The list model's rows from another source than the store (the team lists): appended in one go,
// taken away and appended again on every refresh, with their texts, find and sort intact.
#include "ui/ComputerListModel.h"

#include <QtTest>
#include <string>
#include <vector>

class TestComputerListModel : public QObject
{
    Q_OBJECT
private slots:
    void rowsRefreshedManyTimesKeepTheirTexts();
};

void TestComputerListModel::rowsRefreshedManyTimesKeepTheirTexts()
{
    ComputerListModel model;
    // Local rows first, then a "team" that is refreshed over and over with changing texts.
    auto rowsOf = [](int firstId, int count, const QString& tag, std::vector<std::string>* texts) {
        texts->clear();
        texts->reserve(size_t(count) * 4);
        std::vector<ComputerListReader::Row> rows;
        for (int i = 0; i < count; ++i) {
            ComputerListReader::Row row;
            row.id = firstId - i;
            row.ipport = 3389 + i % 2;
            auto keep = [texts](const QString& s) {
                texts->push_back(s.toStdString());
                return std::string_view(texts->back());
            };
            row.cname = keep(QStringLiteral("%1-名称-%2").arg(tag).arg(i));
            row.ipaddress = keep(QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1));
            row.account = keep(tag);
            row.memo = keep(QStringLiteral("备注 %1").arg(i));
            rows.push_back(row);
        }
        return rows;
    };
    std::vector<std::string> localTexts;
    model.AppendRows(rowsOf(1000, 50, QStringLiteral("local"), &localTexts));
    std::vector<std::string> teamTexts;
    QVector<int> teamIds;
    for (int round = 0; round < 12; ++round) {
        model.RemoveIds(teamIds);
        const QString tag = QStringLiteral("team%1").arg(round);
        const std::vector<ComputerListReader::Row> rows = rowsOf(-2, 30 + round, tag, &teamTexts);
        model.AppendRows(rows);
        teamIds.clear();
        for (const ComputerListReader::Row& row : rows)
            teamIds.append(row.id);
        QCOMPARE(model.TotalCount(), 50 + 30 + round);
        // Every text reads back as given, the local rows' as well.
        QCOMPARE(model.Name(0), QStringLiteral("local-名称-0"));
        QCOMPARE(model.Memo(49), QStringLiteral("备注 49"));
        const int last = model.RowOf(-2 - (29 + round));
        QCOMPARE(model.Name(last), QStringLiteral("%1-名称-%2").arg(tag).arg(29 + round));
        QCOMPARE(model.Account(last), tag);
        QCOMPARE(model.index(last, ComputerListModel::AddressColumn).data().toString(),
                 ComputerListModel::AddressText(QStringLiteral("10.0.0.%1").arg(30 + round),
                                                3389 + (29 + round) % 2));
    }
    // A find and a sort see the rows of the last refresh only.
    model.SetFilter(QStringLiteral("team11"));
    QCOMPARE(model.MatchCount(), 41);
    model.SetFilter(QStringLiteral("team10"));
    QCOMPARE(model.MatchCount(), 0);
    model.SetFilter(QString());
    model.SetSort(ComputerListModel::NameColumn, Qt::DescendingOrder);
    QCOMPARE(model.Name(0).left(6), QStringLiteral("team11"));
}

QTEST_MAIN(TestComputerListModel)
#include "TestComputerListModel.moc"
