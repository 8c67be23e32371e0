#include "MappingOptions.h"

#include "CommandLine.h"
#include "base/Error.h"
#include "staging/FieldCatalog.h"
#include "staging/HeaderMapping.h"
#include "staging/StagedPerson.h"
#include "workbook/SpreadsheetReader.h"
#include "staging/TemplatesFile.h"
#include "staging/WorkTable.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace {

const QString kTemplate = QStringLiteral("template");
const QString kTemplates = QStringLiteral("templates");
const QString kMap = QStringLiteral("map");
const QString kStartRow = QStringLiteral("start-row");
const QString kKeySeparator = QStringLiteral("key-separator");
const QString kSheet = QStringLiteral("sheet");
const QString kAutoMap = QStringLiteral("auto-map");

int attributeId(const QString &text)
{
    bool ok = false;
    const int id = text.toInt(&ok);
    if (ok) {
        if (id < 1 || id > attributeNames().size())
            throw UsageError(
                QStringLiteral("Нет атрибута с номером %1 (допустимы 1-%2)").arg(id).arg(attributeNames().size()));
        return id;
    }
    const QString folded = WorkTable::fold(text.trimmed());
    for (int i = 0; i < attributeNames().size(); ++i) {
        if (WorkTable::fold(attributeNames()[i]) == folded)
            return i + 1;
    }
    throw UsageError(QStringLiteral("Нет атрибута «%1»; укажите номер 1-%2 или одно из имён: %3")
                         .arg(text)
                         .arg(attributeNames().size())
                         .arg(attributeNames().join(QStringLiteral(", "))));
}

void parseMap(const QString &value, QList<MappedColumn> &columns)
{
    for (const QString &pair : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        bool ok = false;
        const int column = eq > 0 ? pair.left(eq).trimmed().toInt(&ok) : 0;
        if (eq <= 0 || !ok || column < 1)
            throw UsageError(QStringLiteral("Неверное сопоставление «%1»: ожидается СТОЛБЕЦ=АТРИБУТ, например "
                                            "1=ФАМИЛИЯ или 6=12")
                                 .arg(pair));
        columns.append({column, attributeId(pair.mid(eq + 1))});
    }
}

} // namespace

QList<QCommandLineOption> mappingOptionList()
{
    const int attributes = int(attributeNames().size());
    return {
        {kTemplate, QStringLiteral("сопоставить столбцы по шаблону ИМЯ из файла шаблонов"), QStringLiteral("ИМЯ")},
        {kTemplates,
         QStringLiteral("файл шаблонов (по умолчанию sample.ini, найденный так же,\nкак его находит мастер)"),
         QStringLiteral("ФАЙЛ")},
        {kMap,
         QStringLiteral("сопоставить столбцу листа СТОЛБЕЦ (1 = A) атрибут АТРИБУТ:\n"
                        "номер 1-%1 или имя, например ФАМИЛИЯ; можно повторять;\n"
                        "заменяет атрибут, который шаблон даёт тому же столбцу")
             .arg(attributes),
         QStringLiteral("СТОЛБЕЦ=АТРИБУТ[,...]")},
        {kStartRow, QStringLiteral("первая читаемая строка листа (по умолчанию 1)"), QStringLiteral("N")},
        {kKeySeparator, QStringLiteral("разделитель внутри номера ключа, заменяется на «-»\n(по умолчанию «-»)"),
         QStringLiteral("РАЗДЕЛИТЕЛЬ")},
        {kSheet, QStringLiteral("читать лист с этим именем или номером (1 = первый);\nпо умолчанию первый лист"),
         QStringLiteral("ИМЯ|N")},
        {kAutoMap, QStringLiteral("сопоставить столбцы по строке заголовка среди первых %1 строк\n"
                                  "листа и начать данные со следующей строки; выбранное\n"
                                  "сопоставление выводится на стандартный вывод ошибок")
                       .arg(kHeaderSearchRows)},
    };
}

MappingOptions mappingOptions(const QCommandLineParser &parser)
{
    MappingOptions o;
    o.templateName = parser.value(kTemplate);
    o.templatesPath = parser.value(kTemplates);
    for (const QString &value : parser.values(kMap))
        parseMap(value, o.columns);
    o.sheet = parser.value(kSheet);
    o.autoMap = parser.isSet(kAutoMap);
    o.startRowGiven = parser.isSet(kStartRow);
    if (parser.isSet(kStartRow)) {
        const QString value = parser.value(kStartRow);
        bool ok = false;
        o.startRow = value.toInt(&ok);
        if (!ok)
            throw UsageError(QStringLiteral("Номер первой строки данных «%1» не является целым числом").arg(value));
        if (o.startRow < 1)
            throw UsageError(
                QStringLiteral("Номер первой строки данных должен быть не меньше 1 (указано %1)").arg(o.startRow));
    }
    if (parser.isSet(kKeySeparator)) {
        o.keySeparator = parser.value(kKeySeparator);
        if (o.keySeparator.isEmpty())
            throw UsageError(QStringLiteral("Разделитель ключа не может быть пустым"));
    }
    return o;
}

std::unique_ptr<WorkTable> buildColumnMap(const MappingOptions &options)
{
    QList<MappedColumn> rows;
    QList<bool> hasAttribute;
    if (!options.templateName.isEmpty()) {
        const TemplatesFile file(options.templatesPath.isEmpty() ? TemplatesFile::defaultPath() : options.templatesPath);
        if (!file.exists())
            throw AppError(QStringLiteral("Файл шаблонов «%1» не найден").arg(file.path()));
        if (!file.templateNames().contains(options.templateName))
            throw AppError(QStringLiteral("Шаблона «%1» нет в файле шаблонов «%2»").arg(options.templateName, file.path()));
        auto fromTemplate = createColumnMap();
        fillFromTemplate(*fromTemplate, file, options.templateName);
        const int id = fromTemplate->fieldIndex(QStringLiteral("ID"));
        const int tid = fromTemplate->fieldIndex(QStringLiteral("TID"));
        for (int r = 0; r < fromTemplate->recordCount(); ++r) {
            rows.append({fromTemplate->integer(r, id), fromTemplate->integer(r, tid)});
            hasAttribute.append(!fromTemplate->isNull(r, tid));
        }
    }
    for (const MappedColumn &m : options.columns) {
        int at = -1;
        for (int r = 0; r < rows.size() && at < 0; ++r) {
            if (rows[r].column == m.column)
                at = r;
        }
        if (at >= 0) {
            rows[at].attributeId = m.attributeId;
            hasAttribute[at] = true;
        } else {
            rows.append(m);
            hasAttribute.append(true);
        }
    }
    auto map = createColumnMap();
    for (int r = 0; r < rows.size(); ++r) {
        map->append();
        map->setInteger(QStringLiteral("ID"), rows[r].column);
        if (hasAttribute[r])
            map->setInteger(QStringLiteral("TID"), rows[r].attributeId);
        map->post();
    }
    return map;
}

int sheetIndex(const QString &file, const MappingOptions &options)
{
    if (options.sheet.isEmpty())
        return 0;
    const QList<SheetInfo> sheets = SpreadsheetReader::sheetList(file);
    QStringList names;
    for (int i = 0; i < sheets.size(); ++i) {
        if (sheets[i].name == options.sheet)
            return i;
        names << QStringLiteral("«%1»").arg(sheets[i].name);
    }
    bool ok = false;
    const int number = options.sheet.toInt(&ok);
    if (ok && number >= 1 && number <= sheets.size())
        return number - 1;
    throw AppError(QStringLiteral("В книге «%1» нет листа «%2»; листы: %3")
                       .arg(file, options.sheet, names.join(QStringLiteral(", "))));
}

void applyHeaderMapping(const QString &file, int sheet, MappingOptions &options)
{
    if (!options.autoMap)
        return;
    SpreadsheetReader reader(file, RegionalSettings::current(), sheet);
    QList<QStringList> firstRows;
    SheetRow row;
    while (reader.readRow(row) && row.number <= kHeaderSearchRows) {
        while (firstRows.size() < row.number)
            firstRows.append(QStringList());
        QStringList &texts = firstRows[row.number - 1];
        for (const SheetCell &cell : row.cells) {
            while (texts.size() < cell.column)
                texts.append(QString());
            texts[cell.column - 1] = cell.text;
        }
    }
    const HeaderMappingProposal proposal = proposeMapping(firstRows);
    QTextStream err(stderr);
    if (proposal.headerRow == 0) {
        err << "Строка заголовка не найдена среди первых " << kHeaderSearchRows
            << " строк листа: столбцы не сопоставлены по заголовку.\n";
        return;
    }
    QStringList chosen;
    for (const auto &pair : proposal.columns) {
        bool given = false;
        for (const MappedColumn &m : options.columns)
            given = given || m.column == pair.first;
        if (given)
            continue;
        options.columns.append({pair.first, pair.second});
        chosen << QStringLiteral("%1=%2").arg(columnLetters(pair.first), attributeNames().value(pair.second - 1));
    }
    if (!options.startRowGiven)
        options.startRow = proposal.headerRow + 1;
    err << "Сопоставление по заголовку в строке " << proposal.headerRow << ": " << chosen.join(QStringLiteral(", "))
        << "; данные со строки " << options.startRow << "\n";
    err.flush();
}
