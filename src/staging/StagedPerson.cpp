#include "StagedPerson.h"

#include "base/RegionalSettings.h"
#include "staging/FullName.h"
#include "staging/StagingQueries.h"

#include "base/Error.h"

#include <cstring>
#include <limits>
#include <utility>

namespace {

size_t slot(Attribute attribute)
{
    return size_t(attributeNumber(attribute) - 1);
}

// Columns whose values repeat down a sheet; their texts are kept once per value.
bool repeats(Attribute attribute)
{
    switch (attribute) {
    case Attribute::LastName:
    case Attribute::FirstName:
    case Attribute::Patronymic:
    case Attribute::Position:
    case Attribute::Department:
    case Attribute::Guest:
    case Attribute::Expiry:
    case Attribute::StartDate:
    case Attribute::Schemes:
        return true;
    default:
        return false;
    }
}

} // namespace

QString columnLetters(int column)
{
    QString letters;
    while (column > 0) {
        const int digit = (column - 1) % 26;
        letters.prepend(QChar(u'A' + digit));
        column = (column - 1) / 26;
    }
    return letters;
}

QString StagedSheet::columnLabel(Attribute attribute) const
{
    for (const MappedColumn &m : m_mapped) {
        if (m.attribute == attribute)
            return QStringLiteral("%1 (%2)").arg(columnLetters(m.column), attributeName(attribute));
    }
    return attributeName(attribute);
}

bool StagedSheet::mapsSurname() const
{
    return isMapped(Attribute::LastName) || isMapped(Attribute::FullName);
}

QString StagedSheet::text(int index, Attribute attribute) const
{
    const Column &values = column(attribute);
    if (values.byRow.empty())
        return QString();
    const std::uint32_t at = values.byRow[size_t(index)];
    if (values.repeats)
        return values.distinct[at];
    const std::uint32_t start = index == 0 ? 0 : values.byRow[size_t(index) - 1];
    if (at == start)
        return QString();
    const qsizetype length = qsizetype(at - start);
    return values.wide ? QString(values.chars.constData() + start, length)
                       : QString::fromLatin1(values.narrow.constData() + start, length);
}

QStringList StagedSheet::values(Attribute attribute) const
{
    QStringList list;
    if (column(attribute).byRow.empty())
        return list;
    list.reserve(size());
    for (int r = 0; r < size(); ++r)
        list.append(text(r, attribute));
    return list;
}

QStringList StagedSheet::firstOccurrences(Attribute attribute) const
{
    const Column &values = column(attribute);
    if (!values.repeats)
        return this->values(attribute);
    // A number may have lost its rows to a text set again: only the numbers rows hold count.
    QStringList list;
    std::vector<bool> seen(values.distinct.size(), false);
    seen[0] = true; // the empty text
    for (const std::uint32_t number : values.byRow) {
        if (!seen[number]) {
            seen[number] = true;
            list.append(values.distinct[number]);
        }
    }
    return list;
}

int StagedSheet::nonBlankRows() const
{
    int n = 0;
    for (std::uint8_t flags : m_flags)
        n += (flags & kNamesPerson) ? 1 : 0;
    return n;
}

// A large sheet's columns lie far apart in memory, and a row touches each of them: the rows a
// little ahead are asked of memory while this one is assembled, their places first, then their
// texts once those places have arrived.
void StagedSheet::prefetchAhead(int index) const
{
    const size_t rows = m_rows.size();
    const size_t far = size_t(index) + 32, near = size_t(index) + 4, next = size_t(index) + 1;
    for (const MappedColumn &m : m_mapped) {
        const Column &values = column(m.attribute);
        if (far < rows)
            __builtin_prefetch(values.byRow.data() + far);
        if (values.repeats) {
            if (near < rows)
                __builtin_prefetch(values.distinct.data() + values.byRow[near]);
            if (next < rows)
                __builtin_prefetch(values.distinct[values.byRow[next]].constData());
        } else if (near < rows) {
            const std::uint32_t at = values.byRow[near];
            __builtin_prefetch(values.wide ? static_cast<const void *>(values.chars.constData() + at)
                                           : static_cast<const void *>(values.narrow.constData() + at));
        }
    }
}

StagedPerson StagedSheet::person(int index) const
{
    prefetchAhead(index);
    const auto text = [&](Attribute attribute) { return this->text(index, attribute); };
    const auto orDefault = [&](Attribute attribute, const QString &fallback) {
        const QString value = text(attribute);
        return value.isEmpty() ? fallback : value;
    };
    StagedPerson p;
    p.row = m_rows[size_t(index)];
    p.blank = m_flags[size_t(index)] & kBlank;
    p.namesPerson = m_flags[size_t(index)] & kNamesPerson;
    QString last = text(Attribute::LastName), first = text(Attribute::FirstName),
            middle = text(Attribute::Patronymic);
    // A full-name column fills the parts that have no column of their own.
    if (isMapped(Attribute::FullName)) {
        const FullNameParts parts = splitFullName(text(Attribute::FullName));
        if (!isMapped(Attribute::LastName))
            last = parts.surname;
        if (!isMapped(Attribute::FirstName))
            first = parts.name;
        if (!isMapped(Attribute::Patronymic))
            middle = parts.patronymic;
    }
    p.stagedLastName = last;
    p.stagedFirstName = first;
    p.stagedPatronymic = middle;
    p.lastName = trimControl(last);
    p.firstName = trimControl(first);
    p.patronymic = trimControl(middle);
    p.personnelNumber = text(Attribute::PersonnelNumber);
    p.position = text(Attribute::Position);
    p.department = text(Attribute::Department);
    const Attribute properties[4] = {Attribute::Property1, Attribute::Property2, Attribute::Property3,
                                     Attribute::Property4};
    for (int k = 0; k < 4; ++k)
        p.properties[k] = text(properties[k]);
    static const QString noGuest = QStringLiteral("0"), noExpiry = QStringLiteral("01.01.1900");
    p.guest = orDefault(Attribute::Guest, noGuest);
    p.stagedKey = text(Attribute::Key);
    p.key = trimControl(p.stagedKey);
    p.expiry = orDefault(Attribute::Expiry, noExpiry);
    p.startDate = orDefault(Attribute::StartDate, m_today);
    p.schemes = text(Attribute::Schemes);
    p.balance = text(Attribute::Balance);
    return p;
}

StagedSheetBuilder::StagedSheetBuilder(const QList<MappedColumn> &mapped)
{
    m_sheet.m_mapped = mapped;
    for (const MappedColumn &m : mapped) {
        m_sheet.m_mappedSet |= 1u << attributeNumber(m.attribute);
        StagedSheet::Column &column = m_sheet.m_columns[slot(m.attribute)];
        column.repeats = repeats(m.attribute);
        if (column.repeats && column.distinct.empty())
            column.distinct.emplace_back();
    }
    m_sheet.m_today = RegionalSettings::current().today();
    m_numbers.resize(size_t(kAttributeCount));
}

void StagedSheetBuilder::reserveRows(int rows)
{
    m_sheet.m_rows.reserve(size_t(rows));
    m_sheet.m_flags.reserve(size_t(rows));
    for (const MappedColumn &m : m_sheet.m_mapped)
        m_sheet.m_columns[slot(m.attribute)].byRow.reserve(size_t(rows));
}

void StagedSheetBuilder::appendRow(int rowNumber)
{
    m_sheet.m_rows.push_back(rowNumber);
    m_sheet.m_flags.push_back(StagedSheet::kBlank);
    for (const MappedColumn &m : m_sheet.m_mapped) {
        StagedSheet::Column &column = m_sheet.m_columns[slot(m.attribute)];
        if (column.byRow.size() < m_sheet.m_rows.size())
            column.byRow.push_back(column.repeats ? 0 : std::uint32_t(column.length()));
    }
}

void StagedSheetBuilder::setText(Attribute attribute, const QString &text)
{
    StagedSheet::Column &column = m_sheet.m_columns[slot(attribute)];
    if (column.byRow.empty() || text.isEmpty())
        return;
    m_sheet.m_flags.back() &= std::uint8_t(~StagedSheet::kBlank);
    if (!column.repeats) {
        // A text set again replaces the row's earlier one.
        const size_t last = column.byRow.size() - 1;
        const qsizetype start = last == 0 ? 0 : qsizetype(column.byRow[last - 1]);
        if (quint64(start) + quint64(text.size()) > std::numeric_limits<std::uint32_t>::max())
            throw AppError(QStringLiteral("Строка %1, столбец «%2»: лист слишком велик, чтобы держать его в памяти")
                               .arg(m_sheet.m_rows.back())
                               .arg(attributeName(attribute)));
        if (!column.wide) {
            // Copied while checked: a character past Latin-1 takes the column to wide.
            column.narrow.resize(start + text.size());
            char *to = column.narrow.data() + start;
            const char16_t *from = QStringView(text).utf16();
            qsizetype i = 0;
            for (; i < text.size() && from[i] <= 0xFF; ++i)
                to[i] = char(from[i]);
            if (i == text.size()) {
                column.byRow[last] = std::uint32_t(column.narrow.size());
                return;
            }
            column.chars = QString::fromLatin1(column.narrow); // cut back to the row's start below
            column.narrow = QByteArray();
            column.wide = true;
        }
        // Written in place (resize grows the buffer geometrically): most texts are a few
        // characters long.
        const qsizetype size = start + text.size();
        column.chars.resize(size);
        std::memcpy(column.chars.data() + start, text.constData(), size_t(text.size()) * sizeof(QChar));
        column.byRow[last] = std::uint32_t(size);
        return;
    }
    column.byRow.back() = m_numbers[slot(attribute)].numberOf(text, column.distinct);
}

std::uint32_t StagedSheetBuilder::Numbers::numberOf(const QString &text, std::vector<QString> &distinct)
{
    if (known.empty())
        known.resize(kKnown);
    const Known &byAddress = known[(quintptr(text.constData()) >> 4) & (kKnown - 1)];
    if (byAddress.data == text.constData() && byAddress.size == text.size())
        return byAddress.number;
    const quint64 hash = quint64(TextHasher()(text));
    const std::uint32_t found = places.find(hash, [&](std::uint32_t n) { return sameText(distinct[n], text); });
    if (found != 0) {
        QString &kept = distinct[found];
        if (kept.constData() != text.constData()) {
            // Kept as the reader's own copy from now on, which later cells share.
            forget(kept.constData());
            kept = text;
        }
        remember(kept, found);
        return found;
    }
    distinct.push_back(text);
    const std::uint32_t number = std::uint32_t(distinct.size() - 1);
    places.insert(hash, number);
    remember(distinct.back(), number);
    return number;
}

void StagedSheetBuilder::Numbers::remember(const QString &kept, std::uint32_t number)
{
    known[(quintptr(kept.constData()) >> 4) & (kKnown - 1)] = {kept.constData(), kept.size(), number};
}

// The characters a kept text let go of may be freed and their address reused by another text.
void StagedSheetBuilder::Numbers::forget(const QChar *data)
{
    Known &byAddress = known[(quintptr(data) >> 4) & (kKnown - 1)];
    if (byAddress.data == data)
        byAddress = Known();
}

StagedSheet StagedSheetBuilder::finish()
{
    StagedSheet &sheet = m_sheet;
    m_numbers.assign(size_t(kAttributeCount), {});
    for (StagedSheet::Column &column : sheet.m_columns) {
        column.byRow.shrink_to_fit();
        column.distinct.shrink_to_fit();
        column.narrow.squeeze();
        column.chars.squeeze();
    }
    for (int r = 0; r < sheet.size(); ++r) {
        const auto has = [&](Attribute attribute) { return !sheet.text(r, attribute).isEmpty(); };
        if (has(Attribute::LastName) || has(Attribute::FirstName) || has(Attribute::FullName))
            sheet.m_flags[size_t(r)] |= StagedSheet::kNamesPerson;
    }
    return std::exchange(m_sheet, StagedSheet());
}
