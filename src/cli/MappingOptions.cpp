#include "MappingOptions.h"

#include "base/Error.h"
#include "staging/FieldCatalog.h"
#include "staging/TemplatesFile.h"
#include "staging/WorkTable.h"

namespace {

// "--name VALUE" or "--name=VALUE" at args[i]; removes it and returns true with the value.
bool TakeOption(QStringList &args, int i, const QString &name, QString &value)
{
    const QString &a = args[i];
    if (a == name) {
        if (i + 1 >= args.size())
            throw AppError(QStringLiteral("Для параметра %1 не указано значение").arg(name));
        value = args[i + 1];
        args.remove(i, 2);
        return true;
    }
    if (a.startsWith(name + QLatin1Char('='))) {
        value = a.mid(name.size() + 1);
        args.remove(i);
        return true;
    }
    return false;
}

int AttributeId(const QString &text)
{
    bool ok = false;
    const int id = text.toInt(&ok);
    if (ok) {
        if (id < 1 || id > attributeNames().size())
            throw AppError(QStringLiteral("Нет атрибута с номером %1 (допустимы 1-%2)")
                               .arg(id)
                               .arg(attributeNames().size()));
        return id;
    }
    const QString folded = WorkTable::fold(text.trimmed());
    for (int i = 0; i < attributeNames().size(); ++i) {
        if (WorkTable::fold(attributeNames()[i]) == folded)
            return i + 1;
    }
    throw AppError(QStringLiteral("Нет атрибута «%1»; укажите номер 1-%2 или одно из имён: %3")
                       .arg(text)
                       .arg(attributeNames().size())
                       .arg(attributeNames().join(QStringLiteral(", "))));
}

void ParseMap(const QString &value, QList<MappedColumn> &columns)
{
    for (const QString &pair : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        bool ok = false;
        const int column = eq > 0 ? pair.left(eq).trimmed().toInt(&ok) : 0;
        if (eq <= 0 || !ok || column < 1)
            throw AppError(QStringLiteral("Неверное сопоставление «%1»: ожидается СТОЛБЕЦ=АТРИБУТ, например 1=ФАМИЛИЯ "
                                          "или 6=12")
                               .arg(pair));
        columns.append({column, AttributeId(pair.mid(eq + 1))});
    }
}

} // namespace

MappingOptions ParseMappingOptions(QStringList &args)
{
    MappingOptions o;
    for (int i = 0; i < args.size();) {
        QString value;
        if (TakeOption(args, i, QStringLiteral("--template"), value)) {
            o.templateName = value;
        } else if (TakeOption(args, i, QStringLiteral("--templates"), value)) {
            o.templatesPath = value;
        } else if (TakeOption(args, i, QStringLiteral("--map"), value)) {
            ParseMap(value, o.columns);
        } else if (TakeOption(args, i, QStringLiteral("--start-row"), value)) {
            bool ok = false;
            o.startRow = value.toInt(&ok);
            if (!ok)
                throw AppError(QStringLiteral("Номер первой строки данных «%1» не является целым числом").arg(value));
        } else if (TakeOption(args, i, QStringLiteral("--key-separator"), value)) {
            if (value.isEmpty())
                throw AppError(QStringLiteral("Разделитель ключа не может быть пустым"));
            o.keySeparator = value;
        } else {
            ++i;
        }
    }
    return o;
}

std::unique_ptr<WorkTable> BuildColumnMap(const MappingOptions &options)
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

QString MappingOptionsHelp()
{
    return QStringLiteral(
        "  --template NAME        map columns as the template NAME of the templates file does\n"
        "  --templates FILE       the templates file (default: sample.ini found as the wizard finds it)\n"
        "  --map COL=ATTR[,...]   map spreadsheet column COL (1 = A) to attribute ATTR, a number 1-16\n"
        "                         or a name such as ФАМИЛИЯ; repeatable; overrides the template's\n"
        "                         attribute for the same column\n"
        "  --start-row N          first spreadsheet row to read (default 1)\n"
        "  --key-separator SEP    separator inside card keys, replaced by \"-\" (default \"-\")\n");
}
