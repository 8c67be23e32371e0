/*
 * Holds the one static table describing each mapping attribute, and the lookups over it: by enum
 * value, by number and by typed name. The table is indexed by attribute number minus one, so its
 * rows must stay in the enum's order. allAttributes yields the enum values 1..kAttributeCount in
 * that same order, and the name lookups walk it. Both static arrays are built on first use.
 */
#include "Attribute.h"

namespace {

// The one table of the attributes: name, the other headings a sheet gives the column (the
// wizard and the command line both map headers through them), and where the value goes.
const std::array<AttributeInfo, kAttributeCount> &attributeTable()
{
    // Row k-1 must describe attribute k, because attributeInfo reads by position rather than by
    // the row's attribute field. The last row has no table or column, since the full name fills
    // the name parts instead.
    static const std::array<AttributeInfo, kAttributeCount> table = {{
        {Attribute::LastName, u"ФАМИЛИЯ", {"Фамилия", "Фам."}, "FB_USR", "LNAME"},
        {Attribute::FirstName, u"ИМЯ", {"Имя"}, "FB_USR", "FNAME"},
        {Attribute::Patronymic, u"ОТЧЕСТВО", {"Отчество", "Отч."}, "FB_USR", "SNAME"},
        {Attribute::PersonnelNumber,
         u"ТАБЕЛЬНЫЙ НОМЕР",
         {"Таб. №", "Табельный номер", "Таб.номер", "Табельный №", "Таб. номер", "Табельный", "Таб №",
          "Табельный номер сотрудника"},
         "FB_USR",
         "TABNUM"},
        {Attribute::Position,
         u"ДОЛЖНОСТЬ",
         {"Должность", "Должн.", "Наименование должности", "Профессия"},
         "FB_DOL",
         "NAME"},
        {Attribute::Department,
         u"ПОДРАЗДЕЛЕНИЕ",
         {"Отдел", "Подразделение", "Служба", "Структурное подразделение", "Наименование подразделения",
          "Департамент", "Цех"},
         "FB_POD",
         "NAME"},
        {Attribute::Property1, u"СВОЙСТВО 1", {"Свойство 1"}, "FB_USR", "DOP1"},
        {Attribute::Property2, u"СВОЙСТВО 2", {"Свойство 2"}, "FB_USR", "DOP2"},
        {Attribute::Property3, u"СВОЙСТВО 3", {"Свойство 3"}, "FB_USR", "DOP3"},
        {Attribute::Property4, u"СВОЙСТВО 4", {"Свойство 4"}, "FB_USR", "DOP4"},
        {Attribute::Guest, u"ГОСТЬ", {"Гость", "Гостевой", "Гостевая карта", "Посетитель"}, "FB_USR", "GUEST"},
        {Attribute::Key,
         u"КЛЮЧ",
         {"Ключ", "Карта", "Номер карты", "Пропуск", "Номер пропуска", "Номер ключа", "Карта доступа", "Код карты"},
         "FB_KEY",
         "UID"},
        {Attribute::Expiry,
         u"СРОК ДЕЙСТВИЯ",
         {"Срок действия", "Действует до", "Дата окончания", "Дата окончания действия", "Действителен до",
          "Окончание действия", "Срок действия карты", "Срок действия пропуска"},
         "FB_KEY",
         "EXPD"},
        {Attribute::StartDate,
         u"ДАТА НАЧАЛА ДЕЙСТВИЯ",
         {"Дата начала", "Действует с", "Дата начала действия", "Действителен с", "Начало действия", "Дата выдачи"},
         "FB_KEY",
         "GDATE"},
        {Attribute::Schemes,
         u"СХЕМЫ ДОСТУПА",
         {"Схемы доступа", "Уровень доступа", "Схема доступа", "Уровни доступа", "Схемы", "Права доступа"},
         "FB_ODO",
         "NAME"},
        {Attribute::Balance, u"БАЛАНС", {"Баланс", "Остаток", "Сумма на счёте"}, "FB_USR", "BALANCE"},
        {Attribute::FullName,
         u"ФИО",
         {"Ф.И.О.", "Сотрудник", "Фамилия Имя Отчество", "Фамилия, имя, отчество", "Работник", "ФИО сотрудника",
          "Фамилия И.О."},
         nullptr,
         nullptr},
    }};
    return table;
}

} // namespace

const std::array<Attribute, kAttributeCount> &allAttributes()
{
    static const std::array<Attribute, kAttributeCount> all = [] {
        // Value-initialised, then each slot i is set to Attribute(i+1): slot 0 is LastName and
        // slot 16 is FullName.
        std::array<Attribute, kAttributeCount> a{};
        for (int i = 0; i < kAttributeCount; ++i)
            a[size_t(i)] = Attribute(i + 1);
        return a;
    }();
    return all;
}

const AttributeInfo &attributeInfo(Attribute attribute)
{
    // at() throws std::out_of_range for a value outside 1..kAttributeCount instead of reading past
    // the table.
    return attributeTable().at(size_t(attributeNumber(attribute) - 1));
}

QString attributeName(Attribute attribute)
{
    return QString::fromUtf16(attributeInfo(attribute).name);
}

QStringList attributeNames()
{
    QStringList names;
    for (Attribute a : allAttributes())
        names << attributeName(a);
    return names;
}

std::optional<Attribute> attributeByNumber(int number)
{
    // Numbers read from templates go through here; 0 or 18 give no attribute.
    if (number < 1 || number > kAttributeCount)
        return std::nullopt;
    return Attribute(number);
}

std::optional<Attribute> attributeByName(const QString &name)
{
    // Only the upper-case names are compared, not the header spellings. The input is trimmed and
    // both sides are case-folded, so " фамилия " finds LastName. The scan is linear over seventeen
    // names.
    const QString folded = foldCase(name.trimmed());
    for (Attribute a : allAttributes()) {
        if (foldCase(attributeName(a)) == folded)
            return a;
    }
    return std::nullopt;
}
