#include "StagedPerson.h"

#include "base/RegionalSettings.h"
#include "staging/ColumnMap.h"
#include "staging/FullName.h"
#include "staging/FieldCatalog.h"
#include "staging/StagingQueries.h"
#include "staging/WorkTable.h"

#include <QSet>

namespace {

// Attribute ids (1-based, catalogue order) of the values a StagedPerson carries.
enum Attribute {
    LastName = 1, FirstName, Patronymic, PersonnelNumber, Position, Department, Property1, Property2, Property3,
    Property4, Guest, Key, Expiry, StartDate, Schemes, Balance, FullName
};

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

QString StagedSheet::columnLabel(const QString &attribute) const
{
    const auto found = columns.constFind(attribute);
    if (found == columns.constEnd())
        return attribute;
    return QStringLiteral("%1 (%2)").arg(columnLetters(*found), attribute);
}

bool StagedSheet::mapsSurname() const
{
    return isMapped(Attr::LastName) || isMapped(Attr::FullName);
}

QStringList StagedSheet::values(const QString &attribute) const
{
    const int id = int(attributeNames().indexOf(attribute)) + 1;
    if (id < 1)
        return {};
    const std::vector<QString> &column = m_values[size_t(id - 1)];
    return QStringList(column.begin(), column.end());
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
    const size_t i = size_t(index);
    const auto text = [&](int attribute) {
        const std::vector<QString> &column = m_values[size_t(attribute - 1)];
        return column.empty() ? QString() : column[i];
    };
    const auto orDefault = [&](int attribute, const QString &fallback) {
        const QString value = text(attribute);
        return value.isEmpty() ? fallback : value;
    };
    StagedPerson p;
    p.row = m_rows[i];
    p.blank = m_flags[i] & kBlank;
    p.namesPerson = m_flags[i] & kNamesPerson;
    QString last = text(LastName), first = text(FirstName), middle = text(Patronymic);
    // A full-name column fills the parts that have no column of their own.
    if (!m_values[FullName - 1].empty()) {
        const FullNameParts parts = splitFullName(text(FullName));
        if (m_values[LastName - 1].empty())
            last = parts.surname;
        if (m_values[FirstName - 1].empty())
            first = parts.name;
        if (m_values[Patronymic - 1].empty())
            middle = parts.patronymic;
    }
    p.stagedLastName = last;
    p.stagedFirstName = first;
    p.stagedPatronymic = middle;
    p.lastName = trimControl(last);
    p.firstName = trimControl(first);
    p.patronymic = trimControl(middle);
    p.personnelNumber = text(PersonnelNumber);
    p.position = text(Position);
    p.department = text(Department);
    for (int k = 0; k < 4; ++k)
        p.properties[k] = text(Property1 + k);
    static const QString noGuest = QStringLiteral("0"), noExpiry = QStringLiteral("01.01.1900");
    p.guest = orDefault(Guest, noGuest);
    p.stagedKey = text(Key);
    p.key = trimControl(p.stagedKey);
    p.expiry = orDefault(Expiry, noExpiry);
    p.startDate = orDefault(StartDate, m_today);
    p.schemes = text(Schemes);
    p.balance = text(Balance);
    return p;
}

StagedSheet stageSheet(const WorkTable &staging, const WorkTable &columnMap)
{
    StagedSheet sheet;
    const QStringList &names = attributeNames();
    for (const MappedColumn &mapped : mappedColumns(columnMap)) {
        if (mapped.attributeId >= 1 && mapped.attributeId <= names.size()
            && !sheet.columns.contains(names[mapped.attributeId - 1]))
            sheet.columns.insert(names[mapped.attributeId - 1], mapped.column);
    }
    sheet.m_today = RegionalSettings::current().today();
    sheet.m_values.resize(size_t(names.size()));
    if (!staging.isCreated())
        return sheet;

    const int rows = staging.recordCount();
    const int rowField = staging.findField(QStringLiteral("id"));
    sheet.m_rows.resize(size_t(rows));
    sheet.m_flags.assign(size_t(rows), StagedSheet::kBlank);
    for (int r = 0; r < rows; ++r)
        sheet.m_rows[size_t(r)] = rowField >= 0 ? staging.integer(r, rowField) : r + 1;
    // Columns whose values repeat share one text per value.
    const QSet<int> repeating{Position, Department, Guest, Expiry, StartDate, Schemes};
    for (int attribute = 1; attribute <= names.size(); ++attribute) {
        const int field = staging.findField(names[attribute - 1]);
        if (field < 0)
            continue;
        std::vector<QString> &column = sheet.m_values[size_t(attribute - 1)];
        column.resize(size_t(rows));
        QSet<QString> shared;
        for (int r = 0; r < rows; ++r) {
            QString value = staging.text(r, field);
            if (value.isEmpty())
                continue;
            sheet.m_flags[size_t(r)] &= std::uint8_t(~StagedSheet::kBlank);
            if (repeating.contains(attribute)) {
                const auto known = shared.constFind(value);
                if (known != shared.constEnd())
                    value = *known;
                else
                    shared.insert(value);
            }
            column[size_t(r)] = std::move(value);
        }
    }
    for (int r = 0; r < rows; ++r) {
        const auto has = [&](int attribute) {
            const std::vector<QString> &column = sheet.m_values[size_t(attribute - 1)];
            return !column.empty() && !column[size_t(r)].isEmpty();
        };
        if (has(LastName) || has(FirstName) || has(FullName))
            sheet.m_flags[size_t(r)] |= StagedSheet::kNamesPerson;
    }
    return sheet;
}
