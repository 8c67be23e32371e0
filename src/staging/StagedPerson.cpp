#include "StagedPerson.h"

#include "base/RegionalSettings.h"
#include "staging/ColumnMap.h"
#include "staging/FieldCatalog.h"
#include "staging/StagingQueries.h"
#include "staging/WorkTable.h"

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

int StagedSheet::nonBlankRows() const
{
    int n = 0;
    for (const StagedPerson &person : people)
        n += person.namesPerson ? 1 : 0;
    return n;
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
    if (!staging.isCreated())
        return sheet;

    // Field indexes looked up once; -1 for an attribute the table does not hold.
    const auto field = [&](const QString &attribute) { return staging.findField(attribute); };
    const int rowField = staging.findField(QStringLiteral("id"));
    const int last = field(Attr::LastName), first = field(Attr::FirstName), middle = field(Attr::Patronymic);
    const int number = field(Attr::PersonnelNumber), position = field(Attr::Position),
              department = field(Attr::Department);
    const int properties[4] = {field(Attr::Property1), field(Attr::Property2), field(Attr::Property3),
                               field(Attr::Property4)};
    const int guest = field(Attr::Guest), key = field(Attr::Key), expiry = field(Attr::Expiry),
              start = field(Attr::StartDate), schemes = field(Attr::Schemes), balance = field(Attr::Balance);
    const QString today = RegionalSettings::current().today();

    const int rows = staging.recordCount();
    sheet.people.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        const auto text = [&](int f) { return f >= 0 ? staging.text(r, f) : QString(); };
        const auto orDefault = [&](int f, const QString &fallback) {
            const QString value = text(f);
            return value.isEmpty() ? fallback : value;
        };
        StagedPerson p;
        p.row = rowField >= 0 ? staging.integer(r, rowField) : r + 1;
        const QString stagedLast = text(last), stagedFirst = text(first), stagedMiddle = text(middle);
        p.namesPerson = !firstNotEmpty(stagedLast, stagedFirst).isEmpty();
        p.displayName = stagedLast + QLatin1Char(' ') + stagedFirst + QLatin1Char(' ') + stagedMiddle;
        p.lastName = trimControl(stagedLast);
        p.firstName = trimControl(stagedFirst);
        p.patronymic = trimControl(stagedMiddle);
        p.personnelNumber = text(number);
        p.position = text(position);
        p.department = text(department);
        for (int i = 0; i < 4; ++i)
            p.properties[i] = text(properties[i]);
        p.guest = orDefault(guest, QStringLiteral("0"));
        p.stagedKey = text(key);
        p.key = trimControl(p.stagedKey);
        p.expiry = orDefault(expiry, QStringLiteral("01.01.1900"));
        p.startDate = orDefault(start, today);
        p.schemes = text(schemes);
        p.balance = text(balance);
        for (int f = 0; f < staging.fieldCount() && p.blank; ++f)
            if (f != rowField && !staging.text(r, f).isEmpty())
                p.blank = false;
        sheet.people.push_back(std::move(p));
    }
    return sheet;
}
