// The computer list as the view sees it: compact rows in the order the list statement returns
// them, each text kept once as UTF-8 and turned into display text only when the view asks. A find
// text shows only the rows it matches; the row numbers of every function are those shown.
#pragma once

#include "core/FindMatcher.h"
#include "store/ComputerGroup.h"
#include "store/ComputerListReader.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QVector>
#include <string>
#include <vector>

class OnlineProbe;

class ComputerListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole,
        MemoRole,
    };
    enum Column { NameColumn, AddressColumn, AccountColumn, ColumnCount };

    explicit ComputerListModel(QObject* parent = nullptr);

    // The address column: the bare address on port 3389, else "address:port".
    static QString AddressText(const QString& ipaddress, int ipport);
    // Whether AddressText adds the port.
    static bool ShowsPort(int ipport) { return ipport != 3389; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Empties the list; the find text stays and applies to the rows that come next.
    void Clear();
    // Shows only the rows that match the text (FindMatcher); an empty text shows every row. The
    // search keys are made as the rows arrive, so the first key typed waits no longer than the rest.
    void SetFilter(const QString& text);
    const QString& Filter() const { return m_filterText; }
    bool Filtering() const { return m_filtering; }
    // Orders the shown rows by a column (names and accounts as Chinese is sorted, by pinyin;
    // addresses by their IPv4 numbers, then port); -1 gives the list's own order back. Only the
    // view changes. Rows that arrive later are put in order by FinishLoading.
    void SetSort(int column, Qt::SortOrder order);
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }
    // Puts rows appended since the last call in their sorted place.
    void FinishLoading();
    // A find that matches nothing but names an address shows one row to connect to it at once
    // (id QuickConnectId); an empty address takes it away.
    static constexpr int QuickConnectId = 0;
    void SetQuickConnect(const QString& address, int port);
    bool QuickConnectShown() const { return !m_quickAddress.isEmpty() && shownCount() == 0; }
    const QString& QuickAddress() const { return m_quickAddress; }
    int QuickPort() const { return m_quickPort; }
    // The computers shown, without the quick-connect row.
    int MatchCount() const { return shownCount(); }
    // Marks each row's icon with what the probe found (none: no marks), the name's tooltip telling
    // when and what; OnlineChanged repaints the marks.
    void SetOnlineSource(const OnlineProbe* probe);
    void OnlineChanged();
    int Port(int row) const;
    // All rows, shown or not.
    int TotalCount() const { return static_cast<int>(m_rows.size()); }
    // Reads up to limit more rows from the reader (fewer at its end, or once budgetMs have passed
    // when it is not negative) and appends them in one insert. Returns the number appended. Rows
    // read before an error stay; the error is thrown on.
    int AppendFrom(ComputerListReader& reader, int limit, qint64 budgetMs = -1);
    // Appends rows from another source than the store (the team lists) in one insert, sorted into
    // place when the view is sorted.
    void AppendRows(const std::vector<ComputerListReader::Row>& rows);

    // The groups of the list (as TDM::ReadGroups gives them) and which computer is in which: a
    // find matches a computer also by the names of its groups. Kept until set again.
    void SetGroups(const QVector<ComputerGroup>& groups, const QHash<int, int>& membership);
    const QVector<ComputerGroup>& Groups() const { return m_groups; }
    // The group a computer is in; 0 for none.
    int GroupOf(int id) const { return m_membership.value(id, 0); }
    // After the store moved computers to a group (0: out of every group).
    void MoveToGroup(const QVector<int>& ids, int groupId);
    // Takes the rows of these computers away at once (after the store removed them).
    void RemoveIds(const QVector<int>& ids);

    int RowId(int row) const;
    QString Name(int row) const;
    QString Address(int row) const;
    QString Account(int row) const;
    QString Memo(int row) const;
    // The row of the computer with this id, or -1.
    int RowOf(int id) const;
    // The rows of several computers at once, in the order of ids (-1 for one not shown).
    QVector<int> RowsOf(const QVector<int>& ids) const;

private:
    struct Row {
        int id;
        int ipport;
        quint32 text;       // where the row's texts start in m_text
        quint32 nameLength; // then the address, the account and the note follow
        quint32 addressLength;
        quint32 accountLength;
        quint32 memoLength;
    };
    // A row's four texts (UTF-8), where they stand in m_text.
    struct Texts {
        std::string_view name;
        std::string_view address;
        std::string_view account;
        std::string_view memo;
    };
    Texts textsOf(const Row& row) const;
    static QString toText(std::string_view utf8);
    void append(const ComputerListReader::Row& source);
    // Tells the view of the rows in m_pending and moves them into m_rows.
    void announcePending();
    FindMatcher::Keys keysOf(const Row& row) const;
    // The index into m_rows of a shown row.
    size_t source(int row) const
    {
        return indirect() ? m_shown[static_cast<size_t>(row)] : static_cast<size_t>(row);
    }
    int shownCount() const { return static_cast<int>(indirect() ? m_shown.size() : m_rows.size()); }
    // Whether the shown rows are a chosen list of m_rows (found or sorted) rather than all in order.
    bool indirect() const { return m_filtering || m_sortColumn >= 0; }
    void sortShown();
    // Whether the find matches m_rows[i] (its fields, or the names of its groups).
    bool matches(size_t i) const;

    std::vector<Row> m_rows;
    std::vector<Row> m_pending; // read, not yet announced to the view
    std::vector<FindMatcher::Keys> m_pendingKeys;
    std::string m_text;
    size_t m_textGarbage = 0; // bytes of m_text no row uses any more
    QIcon m_icon;
    QIcon m_iconOnline;
    QIcon m_iconOffline;
    const OnlineProbe* m_probe = nullptr;
    // One per row of m_rows, made as the row is read.
    std::vector<FindMatcher::Keys> m_keys;
    QString m_filterText;
    FindMatcher m_matcher{QString()};
    bool m_filtering = false;
    std::vector<quint32> m_shown; // while indirect(): the m_rows indexes shown, in order
    QString m_quickAddress;
    int m_quickPort = 3389;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_sortPending = false;
    struct GroupKeys {
        int parentid;
        FindMatcher::Keys keys;
    };
    QVector<ComputerGroup> m_groups;
    QHash<int, int> m_membership;
    QHash<int, GroupKeys> m_groupKeys;
};
