#include "ItemRows.h"

#include <QSet>
#include <QStringMatcher>
#include <numeric>
#include <ranges>

namespace tools {

namespace {

// The simple case folding of every code unit of the basic plane (surrogates
// stay as they are); a lookup here takes a tenth of the time that
// QString::toCaseFolded spends on each character.
const char16_t *basicPlaneFolding()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(0x10000);
        for (char32_t c = 0; c < 0x10000; ++c)
            t[c] = QChar::isSurrogate(c) ? char16_t(c) : char16_t(QChar::toCaseFolded(c));
        return t;
    }();
    return table.data();
}

// Appends `text` case-folded a code point at a time, as QChar::toCaseFolded
// folds it: one unit stays one unit and a pair stays a pair, so the folded
// text has the length of the text.
void appendFolded(QString &to, QStringView text)
{
    const char16_t *fold = basicPlaneFolding();
    const qsizetype at = to.size();
    to.resize(at + text.size());
    char16_t *out = reinterpret_cast<char16_t *>(to.data()) + at;
    const char16_t *in = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, in[i + 1]));
            const bool pair = QChar::requiresSurrogates(folded);
            out[i] = pair ? QChar::highSurrogate(folded) : c;
            out[i + 1] = pair ? QChar::lowSurrogate(folded) : in[i + 1];
            ++i;
        } else {
            out[i] = fold[c];
        }
    }
}

} // namespace

QString ItemRows::folded(const QString &text)
{
    QString out;
    appendFolded(out, text);
    return out;
}

void ItemRows::append(const QString &name, const QString &ctlName, double top, double left)
{
    m_names += name;
    appendFolded(m_folded, name);
    m_nameAt.push_back(m_names.size());
    m_ctlNames += ctlName;
    m_ctlAt.push_back(m_ctlNames.size());
    if (m_positions == Positions::Kept)
        m_places.emplace_back(top, left);
}

void ItemRows::clear()
{
    // Emptied, not freed: the next snapshot is about as large.
    m_names.resize(0);
    m_folded.resize(0);
    m_ctlNames.resize(0);
    m_nameAt.assign(1, 0);
    m_ctlAt.assign(1, 0);
    m_places.clear();
}

std::vector<int> ItemRows::repeatedKeys() const
{
    // Two rows can share a control name only where their hashes share a slot
    // of a table much larger than the rows; only the rows in such slots are
    // compared, in a set that stays small. Most files never repeat a key
    // (their primary key forbids it), and this is several times quicker
    // than putting every key in one set.
    const int n = count();
    std::vector<int> repeated;
    if (n < 2)
        return repeated;
    int bits = 16;
    while (bits < 30 && (qsizetype(1) << bits) < qsizetype(n) * 16)
        ++bits;
    const size_t mask = (size_t(1) << bits) - 1;
    std::vector<quint32> slot(static_cast<size_t>(n));
    std::vector<bool> once(mask + 1), twice(mask + 1);
    for (int row = 0; row < n; ++row) {
        const quint32 at = quint32(qHash(ctlName(row)) & mask);
        slot[size_t(row)] = at;
        if (once[at])
            twice[at] = true;
        once[at] = true;
    }
    QSet<QStringView> seen;
    for (int row = 0; row < n; ++row) {
        if (!twice[slot[size_t(row)]])
            continue;
        const qsizetype before = seen.size();
        seen.insert(ctlName(row));
        if (seen.size() == before)
            repeated.push_back(row);
    }
    return repeated;
}

std::vector<int> ItemRows::repeatedEmptyKeys() const
{
    std::vector<int> repeated;
    bool seen = false;
    for (int row = 0; row < count(); ++row) {
        if (m_ctlAt[size_t(row) + 1] != m_ctlAt[size_t(row)])
            continue;
        if (seen)
            repeated.push_back(row);
        seen = true;
    }
    return repeated;
}

void ItemRows::finish(Keys keys)
{
    const std::vector<int> repeated = keys == Keys::KeptApartByTheTable ? repeatedEmptyKeys() : repeatedKeys();
    if (repeated.empty())
        return;
    ItemRows kept(m_positions);
    size_t next = 0;
    for (int row = 0; row < count(); ++row) {
        if (next < repeated.size() && repeated[next] == row) {
            ++next;
            continue;
        }
        const auto [top, left] = hasPositions() ? position(row) : std::pair<double, double>{};
        kept.append(name(row).toString(), ctlName(row).toString(), top, left);
    }
    *this = std::move(kept);
}

void ItemRows::all(RowList &out) const
{
    out.resize(size_t(count()));
    std::iota(out.begin(), out.end(), 0);
}

void ItemRows::matching(const QString &folded, RowList &out) const
{
    keepMatching(folded, std::views::iota(0, count()), out);
}

void ItemRows::matching(const QString &folded, const RowList &among, RowList &out) const
{
    keepMatching(folded, among, out);
}

template <typename Rows>
void ItemRows::keepMatching(const QString &folded, const Rows &rows, RowList &out) const
{
    out.resize(std::ranges::size(rows)); // at most every row; cut to size below
    int *kept = out.data();
    const QStringMatcher matcher(folded);
    // A name at a time: as quick as one search over the whole buffer where
    // most names hold the text, and quicker where few do.
    for (const int row : rows)
        if (matcher.indexIn(slice(m_folded, m_nameAt, row)) >= 0)
            *kept++ = row;
    out.resize(size_t(kept - out.data()));
}

} // namespace tools
