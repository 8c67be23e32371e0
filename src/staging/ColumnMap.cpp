/*
 * Builds and reads the column map that ties spreadsheet columns to attributes: rows are added by
 * hand, filled from a template section, or rebuilt from mapped columns. templateProblem runs the
 * template fill on a scratch map to judge the template. mappedColumns drops rows without an
 * attribute, and the other functions and the run's text work from its result.
 */
#include "ColumnMap.h"

#include "base/Error.h"
#include "TemplatesFile.h"

void addColumn(ColumnMap &columnMap)
{
    // The next column follows the last row, not the largest one: a map with columns 3 then 1 adds
    // column 2.
    columnMap.append({columnMap.isEmpty() ? 1 : columnMap.last().column + 1, std::nullopt});
}

void fillFromTemplate(ColumnMap &columnMap, const TemplatesFile &file, const QString &templateName)
{
    // Key k is both the template key and the spreadsheet column: key 4 holding 12 maps column 4 to
    // Key.
    for (int k = 1; k <= 100; ++k) {
        const QString key = QString::number(k);
        if (file.value(templateName, key).isEmpty())
            continue;
        // The failing key's row stays, with its column and no attribute.
        columnMap.append({k, std::nullopt});
        const int number = file.integerValue(templateName, key);
        const std::optional<Attribute> attribute = attributeByNumber(number);
        if (!attribute)
            throw AppError(QStringLiteral("Нет атрибута с номером %1 (допустимы 1-%2): %3")
                               .arg(number)
                               .arg(kAttributeCount)
                               .arg(file.location(templateName, key)));
        columnMap.last().attribute = attribute;
    }
}

QString templateProblem(const TemplatesFile &file, const QString &templateName)
{
    if (!file.templateNames().contains(templateName))
        return QStringLiteral("Шаблона «%1» нет в файле шаблонов «%2»").arg(templateName, file.path());
    if (!file.hasSection(templateName))
        return QStringLiteral("Шаблон «%1» указан в разделе [ШАБЛОНЫ] файла «%2», но раздела [%1] со столбцами "
                              "в файле нет: шаблон ничего не сопоставляет")
            .arg(templateName, file.path());
    // A fill that throws is not caught here, so a bad number reaches the caller as the AppError.
    ColumnMap map;
    fillFromTemplate(map, file, templateName);
    if (mappedColumns(map).isEmpty())
        return QStringLiteral("Шаблон «%1» в файле «%2» не сопоставляет ни одного столбца: в разделе [%1] нет "
                              "ключей 1-100 с номером атрибута")
            .arg(templateName, file.path());
    return QString();
}

QList<MappedColumn> mappedColumns(const ColumnMap &columnMap)
{
    QList<MappedColumn> result;
    for (const ColumnMapping &row : columnMap) {
        if (row.attribute)
            result.append({row.column, *row.attribute});
    }
    return result;
}

ColumnMap columnMapOf(const QList<MappedColumn> &columns)
{
    ColumnMap map;
    for (const MappedColumn &m : columns)
        map.append({m.column, m.attribute});
    return map;
}

QString mappedColumnsText(const QList<MappedColumn> &columns)
{
    QStringList pairs;
    for (const MappedColumn &m : columns)
        pairs << QStringLiteral("%1=%2").arg(m.column).arg(attributeName(m.attribute));
    return pairs.join(QLatin1Char(','));
}
