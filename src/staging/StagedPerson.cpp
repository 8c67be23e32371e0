#include "StagedPerson.h"

#include "base/RegionalSettings.h"
#include "staging/FullName.h"
#include "staging/StagingQueries.h"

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
    const std::vector<QString> &values = column(attribute);
    return values.empty() ? QString() : values[size_t(index)];
}

QStringList StagedSheet::values(Attribute attribute) const
{
    const std::vector<QString> &values = column(attribute);
    return QStringList(values.begin(), values.end());
}

int StagedSheet::nonBlankRows() const
{
    int n = 0;
    for (std::uint8_t flags : m_flags)
        n += (flags & kNamesPerson) ? 1 : 0;
    return n;
}

StagedPerson StagedSheet::person(int index) const
{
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
    for (const MappedColumn &m : mapped)
        m_sheet.m_mappedSet |= 1u << attributeNumber(m.attribute);
    m_sheet.m_today = RegionalSettings::current().today();
    m_shared.resize(size_t(kAttributeCount));
}

void StagedSheetBuilder::reserveRows(int rows)
{
    m_sheet.m_rows.reserve(size_t(rows));
    m_sheet.m_flags.reserve(size_t(rows));
    for (const MappedColumn &m : m_sheet.m_mapped)
        m_sheet.m_values[slot(m.attribute)].reserve(size_t(rows));
}

void StagedSheetBuilder::appendRow(int rowNumber)
{
    m_sheet.m_rows.push_back(rowNumber);
    m_sheet.m_flags.push_back(StagedSheet::kBlank);
    for (const MappedColumn &m : m_sheet.m_mapped) {
        std::vector<QString> &values = m_sheet.m_values[slot(m.attribute)];
        if (values.size() < m_sheet.m_rows.size())
            values.emplace_back();
    }
}

void StagedSheetBuilder::setText(Attribute attribute, const QString &text)
{
    std::vector<QString> &values = m_sheet.m_values[slot(attribute)];
    if (values.empty() || text.isEmpty())
        return;
    m_sheet.m_flags.back() &= std::uint8_t(~StagedSheet::kBlank);
    QString &cell = values.back();
    if (!repeats(attribute)) {
        cell = text;
        return;
    }
    QSet<QString> &shared = m_shared[slot(attribute)];
    const auto known = shared.constFind(text);
    cell = known != shared.constEnd() ? *known : *shared.insert(text);
}

StagedSheet StagedSheetBuilder::finish()
{
    StagedSheet &sheet = m_sheet;
    for (int r = 0; r < sheet.size(); ++r) {
        const auto has = [&](Attribute attribute) { return !sheet.text(r, attribute).isEmpty(); };
        if (has(Attribute::LastName) || has(Attribute::FirstName) || has(Attribute::FullName))
            sheet.m_flags[size_t(r)] |= StagedSheet::kNamesPerson;
    }
    m_shared.assign(size_t(kAttributeCount), {});
    return std::exchange(m_sheet, StagedSheet());
}
