/*
 * Turns the column-mapping options into a MappingOptions value and then into the column map the
 * sheet reader uses. mappingOptions checks the command line alone, plus that a named template
 * exists and maps something, and throws UsageError; sheetIndex and applyHeaderMapping open the
 * workbook to resolve --sheet and, with --auto-map, to add columns found from a header row;
 * buildColumnMap lays the given columns over the template's. runImportCommand calls them in that
 * order, since applyHeaderMapping changes the options buildColumnMap reads.
 */
#include "MappingOptions.h"

#include "CommandLine.h"
#include "base/Error.h"
#include "staging/HeaderMapping.h"
#include "staging/StagedPerson.h"
#include "workbook/SpreadsheetReader.h"
#include "staging/TemplatesFile.h"

#include <QCommandLineParser>
#include <QTextStream>
#include <algorithm>

namespace {

const QString kTemplate = QStringLiteral("template");
const QString kTemplates = QStringLiteral("templates");
const QString kMap = QStringLiteral("map");
const QString kStartRow = QStringLiteral("start-row");
const QString kKeySeparator = QStringLiteral("key-separator");
const QString kSheet = QStringLiteral("sheet");
const QString kAutoMap = QStringLiteral("auto-map");

// Text that reads as a whole number is taken as an attribute number and anything else as a name; a
// number attributeByNumber does not know gets its own message with the valid range.
Attribute parseAttribute(const QString &text)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok) {
        if (const std::optional<Attribute> attribute = attributeByNumber(number))
            return *attribute;
        throw UsageError(QStringLiteral("Нет атрибута с номером %1 (допустимы 1-%2)").arg(number).arg(kAttributeCount));
    }
    if (const std::optional<Attribute> attribute = attributeByName(text))
        return *attribute;
    throw UsageError(QStringLiteral("Нет атрибута «%1»; укажите номер 1-%2 или одно из имён: %3")
                         .arg(text)
                         .arg(kAttributeCount)
                         .arg(attributeNames().join(QStringLiteral(", "))));
}

// Empty pieces from doubled or trailing commas are skipped: "1=5,,2=6," gives two pairs. Pairs are
// appended in order, so a column given twice appears twice here.
void parseMap(const QString &value, QList<MappedColumn> &columns)
{
    for (const QString &pair : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        bool ok = false;
        // eq > 0 also rejects a pair that starts with "=", which names no column.
        const int column = eq > 0 ? pair.left(eq).trimmed().toInt(&ok) : 0;
        if (eq <= 0 || !ok || column < 1)
            throw UsageError(QStringLiteral("Неверное сопоставление «%1»: ожидается СТОЛБЕЦ=АТРИБУТ, например "
                                            "1=%2 или 6=%3")
                                 .arg(pair, attributeName(Attribute::LastName))
                                 .arg(attributeNumber(Attribute::Key)));
        columns.append({column, parseAttribute(pair.mid(eq + 1))});
    }
}

} // namespace

// The help texts take kAttributeCount and kHeaderSearchRows from their constants, so they follow
// any change to them.
QList<QCommandLineOption> mappingOptionList()
{
    return {
        {kTemplate, QStringLiteral("сопоставить столбцы по шаблону ИМЯ из файла шаблонов"), QStringLiteral("ИМЯ")},
        {kTemplates,
         QStringLiteral("файл шаблонов (по умолчанию sample.ini, найденный так же,\nкак его находит мастер)"),
         QStringLiteral("ФАЙЛ")},
        {kMap,
         QStringLiteral("сопоставить столбцу листа СТОЛБЕЦ (1 = A) атрибут АТРИБУТ:\n"
                        "номер 1-%1 или имя, например %2; можно повторять;\n"
                        "заменяет атрибут, который шаблон даёт тому же столбцу")
             .arg(kAttributeCount)
             .arg(attributeName(Attribute::LastName)),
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

// Checks only the command line and the templates file; the workbook is not opened here.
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
    // Both "--start-row 0" and "--start-row x" are usage errors; startRowGiven lets
    // applyHeaderMapping keep an explicit row over the one after the header.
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
    if (!o.templateName.isEmpty()) {
        // A template that maps nothing is a wrong command line: said before anything connects.
        const TemplatesFile file(o.templatesPath.isEmpty() ? TemplatesFile::defaultPath() : o.templatesPath);
        if (!file.exists())
            throw UsageError(QStringLiteral("Файл шаблонов «%1» не найден").arg(file.path()));
        QString problem;
        // A templates file that cannot be read is reported as a usage error too, with the reader's
        // message.
        try {
            problem = templateProblem(file, o.templateName);
        } catch (const AppError &error) {
            problem = error.message();
        }
        if (!problem.isEmpty())
            throw UsageError(problem);
    }
    return o;
}

// Starts from the template's columns, then each given column replaces the attribute of a column
// already present or is appended; with two entries for one column the later wins, so 3=5 then 3=6
// leaves column 3 with attribute 6.
ColumnMap buildColumnMap(const MappingOptions &options)
{
    ColumnMap map;
    if (!options.templateName.isEmpty()) {
        const TemplatesFile file(options.templatesPath.isEmpty() ? TemplatesFile::defaultPath() : options.templatesPath);
        // Failures here are AppError, a failed run, not UsageError.
        if (!file.exists())
            throw AppError(QStringLiteral("Файл шаблонов «%1» не найден").arg(file.path()));
        if (!file.templateNames().contains(options.templateName))
            throw AppError(QStringLiteral("Шаблона «%1» нет в файле шаблонов «%2»").arg(options.templateName, file.path()));
        fillFromTemplate(map, file, options.templateName);
    }
    for (const MappedColumn &m : options.columns) {
        const auto row = std::find_if(map.begin(), map.end(), [&](const ColumnMapping &r) { return r.column == m.column; });
        if (row != map.end())
            row->attribute = m.attribute;
        else
            map.append({m.column, m.attribute});
    }
    return map;
}

// An empty --sheet means the first sheet without opening the workbook. An exact name is tried
// first, so a sheet named "2" wins over the second sheet; only then is the text read as a 1-based
// number.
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
    // No name matched, so the loop has collected every sheet name for the message.
    throw AppError(QStringLiteral("В книге «%1» нет листа «%2»; листы: %3")
                       .arg(file, options.sheet, names.join(QStringLiteral(", "))));
}

// Does nothing without --auto-map or a template. The first kHeaderSearchRows rows are gathered
// into a grid padded with empty texts, so row n, column c lands at index n-1, c-1 even where the
// reader skips rows or cells.
void applyHeaderMapping(const QString &file, int sheet, MappingOptions &options)
{
    if (!options.autoMap && options.templateName.isEmpty())
        return;
    SpreadsheetReader reader(file, RegionalSettings::current(), sheet);
    QList<QStringList> firstRows;
    SheetRow row;
    // Rows are numbered from 1; the loop stops at the first row read beyond the search range.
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
    if (options.autoMap) {
        // headerRow 0 means no header row was found; the options are then left unchanged.
        if (proposal.headerRow == 0) {
            err << "Строка заголовка не найдена среди первых " << kHeaderSearchRows
                << " строк листа: столбцы не сопоставлены по заголовку.\n";
        } else {
            QStringList chosen;
            for (const MappedColumn &proposed : proposal.columns) {
                // Columns already given by --map keep their attribute; the header fills only the
                // others.
                bool given = false;
                for (const MappedColumn &m : options.columns)
                    given = given || m.column == proposed.column;
                if (given)
                    continue;
                options.columns.append(proposed);
                chosen << QStringLiteral("%1=%2").arg(columnLetters(proposed.column), attributeName(proposed.attribute));
            }
            // An explicit --start-row wins; otherwise data starts right after the header, e.g. a
            // header in row 3 gives start row 4.
            if (!options.startRowGiven)
                options.startRow = proposal.headerRow + 1;
            err << "Сопоставление по заголовку в строке " << proposal.headerRow << ": "
                << chosen.join(QStringLiteral(", ")) << "; данные со строки " << options.startRow << "\n";
        }
    }
    if (!options.templateName.isEmpty()) {
        // The template's columns that stand: those no --map pair (nor the header, with
        // --auto-map) replaced.
        QList<MappedColumn> fromTemplate;
        for (const MappedColumn &m : mappedColumns(buildColumnMap(options))) {
            bool given = false;
            for (const MappedColumn &o : options.columns)
                given = given || o.column == m.column;
            if (!given)
                fromTemplate.append(m);
        }
        // Conflicts only produce a warning; the run goes on with the template's columns.
        const QList<HeaderConflict> conflicts = headerConflicts(proposal, fromTemplate);
        if (!conflicts.isEmpty())
            err << "Предупреждение: шаблон «" << options.templateName << "» не согласуется с заголовком листа в строке "
                << proposal.headerRow << ", столбцы " << conflictColumns(conflicts) << ": "
                << describeConflicts(conflicts)
                << ". Проверьте шаблон или сопоставьте столбцы по заголовку (--auto-map без --template).\n";
    }
    err.flush();
}
