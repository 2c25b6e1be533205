#pragma once
// One snapshot of tblMap as the finder and the distance window list it: for
// each listed row its name, its control name and, for the distance window,
// its position. The names and the control names lie one after another in a
// buffer each (a string per row costs several times its text at a million
// rows), and the names once more, case-folded, for the filter.

#include <QString>
#include <QStringView>
#include <utility>
#include <vector>

namespace tools {

// Row numbers into a snapshot.
using RowList = std::vector<int>;

class ItemRows
{
public:
    enum class Positions { None, Kept };
    explicit ItemRows(Positions positions) : m_positions(positions) {}

    // Takes every row away.
    void clear();
    // Adds a row at the end; the position is kept only when asked for.
    void append(const QString &name, const QString &ctlName, double top = 0, double left = 0);
    // Ends the loading: a row whose control name repeats an earlier row's is
    // dropped (list keys are unique). With the table's own key on the
    // control name, only an empty one can repeat (a NULL reads as empty).
    enum class Keys { MayRepeat, KeptApartByTheTable };
    void finish(Keys keys = Keys::MayRepeat);

    int count() const { return int(m_nameAt.size()) - 1; }
    QStringView name(int row) const { return slice(m_names, m_nameAt, row); }
    QStringView ctlName(int row) const { return slice(m_ctlNames, m_ctlAt, row); }
    bool hasPositions() const { return m_positions == Positions::Kept; }
    // Top and Left, in twips; only when positions are kept.
    std::pair<double, double> position(int row) const { return m_places[size_t(row)]; }

    // Every row, in order, into `out` (which is emptied first; its memory is
    // reused).
    void all(RowList &out) const;
    // The rows whose folded name contains `folded`, in order, into `out`.
    // With `among` (another list than `out`), only those rows are looked at.
    void matching(const QString &folded, RowList &out) const;
    void matching(const QString &folded, const RowList &among, RowList &out) const;

    // The case-folded form the names are matched in: the same folding that
    // a case-insensitive QString comparison applies, so the filter keeps
    // what QString::contains(text, Qt::CaseInsensitive) keeps.
    static QString folded(const QString &text);

private:
    // The rows whose control name an earlier row has, in order.
    std::vector<int> repeatedKeys() const;
    std::vector<int> repeatedEmptyKeys() const;
    template <typename Rows>
    void keepMatching(const QString &folded, const Rows &rows, RowList &out) const;
    static QStringView slice(const QString &buffer, const std::vector<qsizetype> &at, int row)
    {
        return QStringView(buffer).sliced(at[size_t(row)], at[size_t(row) + 1] - at[size_t(row)]);
    }

    Positions m_positions;
    QString m_names;
    QString m_folded;
    QString m_ctlNames;
    std::vector<qsizetype> m_nameAt{0}; // where each row's name starts; one more for the end
    std::vector<qsizetype> m_ctlAt{0};
    std::vector<std::pair<double, double>> m_places;
};

} // namespace tools
