/*
 * Builds the record sets a report template reads, each a TypedRecords pairing a filtered copy of
 * rows with named fields whose text is computed per row on request. Scheme and row errors filter
 * the run's row outcomes, the summary wraps prepared lines, and the mark holds zero or one text.
 * Each field's function is a captureless lambda, which is what lets it convert to the plain
 * function pointer that Field stores.
 */
#include "report/RunRecords.h"

namespace {

// Each line is followed by a carriage return, the last one included: {"a","b"} gives "a\rb\r", and
// an empty list gives an empty text.
QString withCarriageReturns(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\r');
    return text;
}

// Copies the rows the predicate accepts, in sheet order; the records own these copies.
std::vector<RowOutcome> rowsWhere(const ImportResult &result, bool (*shown)(const RowOutcome &row))
{
    std::vector<RowOutcome> rows;
    for (const RowOutcome &row : result.rows)
        if (shown(row))
            rows.push_back(row);
    return rows;
}

} // namespace

TypedRecords<RowOutcome> schemeErrorRecords(const ImportResult &result)
{
    return {rowsWhere(result, [](const RowOutcome &row) { return !row.schemesNotFound.isEmpty(); }),
            {{QLatin1String("pName"), [](const RowOutcome &row) { return row.name(); }},
             {QLatin1String("pKey"), [](const RowOutcome &row) { return row.key(); }},
             {QLatin1String("pODO_name"), [](const RowOutcome &row) { return withCarriageReturns(row.schemesNotFound); }},
             {QLatin1String("pODO_state"), [](const RowOutcome &row) {
                  // One state line per missing scheme, so the two columns line up: three names
                  // give three repetitions.
                  return QStringLiteral("Схема не добавлена\r").repeated(row.schemesNotFound.size());
              }}}};
}

TypedRecords<RowOutcome> rowErrorRecords(const ImportResult &result)
{
    // Rows of which something was left out; remarks on them are shown with their reasons.
    return {rowsWhere(result, [](const RowOutcome &row) { return !row.reasons.isEmpty(); }),
            {{QLatin1String("row"), [](const RowOutcome &row) { return QString::number(row.row); }},
             {QLatin1String("pName"), [](const RowOutcome &row) { return row.name(); }},
             {QLatin1String("pKey"), [](const RowOutcome &row) { return row.key(); }},
             {QLatin1String("reason"), [](const RowOutcome &row) { return (row.reasons + row.notes).join(QLatin1Char('\n')); }}}};
}

TypedRecords<SummaryLine> summaryRecords(QVector<SummaryLine> lines)
{
    return {std::vector<SummaryLine>(lines.begin(), lines.end()),
            {{QLatin1String("caption"), [](const SummaryLine &line) { return line.caption; }},
             {QLatin1String("value"), [](const SummaryLine &line) { return line.value.toString(); }}}};
}

TypedRecords<QString> runMarkRecords(const ImportResult &result, const RunSettings &settings)
{
    std::vector<QString> mark;
    if (isDryRun(result, settings))
        mark.push_back(dryRunMark());
    return {std::move(mark), {{QLatin1String("text"), [](const QString &text) { return text; }}}};
}
