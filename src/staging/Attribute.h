#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The attributes a spreadsheet column can be mapped to. The values are the numbers the
// templates file and the --map option store (1 is the first); they never change.
enum class Attribute {
    LastName = 1,
    FirstName,
    Patronymic,
    PersonnelNumber,
    Position,
    Department,
    Property1,
    Property2,
    Property3,
    Property4,
    Guest,
    Key,
    Expiry,
    StartDate,
    Schemes,
    Balance,
    FullName, // split into the name parts that have no column of their own
};

inline constexpr int kAttributeCount = 17;

// One row of the attribute table.
struct AttributeInfo
{
    Attribute attribute;
    const char16_t *name;       // what the operator sees and types, upper case
    QStringList headerSpellings; // other headings of a sheet column that hold it
    const char *table;          // the database table and column its value goes to or is
    const char *column;         //   looked up in; null for the full name (it fills the parts)
};

// Every attribute in number order.
const std::array<Attribute, kAttributeCount> &allAttributes();
const AttributeInfo &attributeInfo(Attribute attribute);

inline int attributeNumber(Attribute attribute)
{
    return int(attribute);
}
QString attributeName(Attribute attribute);
// The names in number order (the first is attribute 1).
QStringList attributeNames();
// The attribute of a number; none outside 1..kAttributeCount.
std::optional<Attribute> attributeByNumber(int number);
// The attribute of a name as typed: letter case and blanks around it do not matter.
std::optional<Attribute> attributeByName(const QString &name);

// A text folded for comparisons that ignore letter case (names of positions, departments,
// attributes): Cyrillic and Latin alike.
inline size_t qHash(Attribute attribute, size_t seed = 0)
{
    return ::qHash(int(attribute), seed);
}

inline QString foldCase(const QString &text)
{
    return text.toCaseFolded();
}
