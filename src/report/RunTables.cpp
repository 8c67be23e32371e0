/*
 * Fills WorkTable instances with the run's outcomes: scheme errors, row errors, the summary pages
 * and the dry-run mark. Each table has its fields declared, then create() called, and only then
 * gets rows, either field by field with append, setters by field index and post, or in one
 * appendRow call. Field indices follow the order in which the fields were added.
 */
#include "RunTables.h"

#include "report/RunSummary.h"

#include <algorithm>

namespace {

const QString kSchemeNotAdded = QStringLiteral("Схема не добавлена");

std::unique_ptr<WorkTable> summaryTable(const QVector<SummaryLine> &lines)
{
    // Widths start at 1, so a list of empty captions or values still declares a field at least one
    // long; otherwise each width is the longest text in that column.
    int captionLength = 1, valueLength = 1;
    for (const SummaryLine &line : lines) {
        captionLength = std::max(captionLength, int(line.caption.size()));
        valueLength = std::max(valueLength, int(line.value.toString().size()));
    }
    auto table = std::make_unique<WorkTable>();
    table->addTextField(QStringLiteral("caption"), captionLength);
    table->addTextField(QStringLiteral("value"), valueLength);
    table->create();
    for (const SummaryLine &line : lines)
        table->appendRow({line.caption, line.value.toString()});
    return table;
}

} // namespace

std::unique_ptr<WorkTable> createSchemeErrors(int nameLength, int stateLength)
{
    auto table = std::make_unique<WorkTable>();
    table->addTextField(QStringLiteral("pName"), 500);
    table->addTextField(QStringLiteral("pKey"), 50);
    // Requested lengths below 500 and 100 are raised to them, so the defaults equal the floors.
    table->addTextField(QStringLiteral("pODO_name"), std::max(nameLength, 500));
    table->addTextField(QStringLiteral("pODO_state"), std::max(stateLength, 100));
    table->create();
    return table;
}

std::unique_ptr<WorkTable> createRowErrors()
{
    auto table = std::make_unique<WorkTable>();
    table->addIntegerField(QStringLiteral("row"));
    table->addTextField(QStringLiteral("pName"), 500);
    table->addTextField(QStringLiteral("pKey"), 50);
    table->addTextField(QStringLiteral("reason"), 1000);
    table->create();
    return table;
}

std::unique_ptr<WorkTable> schemeErrorTable(const ImportResult &result)
{
    int nameLength = 0, stateLength = 0;
    // The first pass sizes the scheme fields for the widest row. Each name counts its length plus
    // one for its carriage return, and each state line counts 18 characters plus one. Two names of
    // 2 and 4 characters need 3+5=8 and 2×19=38, which are then raised to the 500 and 100 floors.
    for (const RowOutcome &row : result.rows) {
        int names = 0;
        for (const QString &name : row.schemesNotFound)
            names += int(name.size()) + 1;
        nameLength = std::max(nameLength, names);
        stateLength = std::max(stateLength, int(row.schemesNotFound.size() * (kSchemeNotAdded.size() + 1)));
    }
    auto table = createSchemeErrors(nameLength, stateLength);
    for (const RowOutcome &row : result.rows) {
        if (row.schemesNotFound.isEmpty())
            continue;
        QString names, states;
        for (const QString &name : row.schemesNotFound) {
            names += name + QLatin1Char('\r');
            states += kSchemeNotAdded + QLatin1Char('\r');
        }
        // Indices 0..3 are pName, pKey, pODO_name and pODO_state, in the order createSchemeErrors
        // added them.
        table->append();
        table->setText(0, row.name());
        table->setText(1, row.key);
        table->setText(2, names);
        table->setText(3, states);
        table->post();
    }
    return table;
}

std::unique_ptr<WorkTable> rowErrorTable(const ImportResult &result)
{
    auto table = createRowErrors();
    for (const RowOutcome &row : result.rows) {
        if (row.reasons.isEmpty())
            continue;
        table->append();
        table->setInteger(0, row.row);
        table->setText(1, row.name());
        table->setText(2, row.key);
        // Only the reasons go into this table, one per line.
        table->setText(3, row.reasons.join(QLatin1Char('\n')));
        table->post();
    }
    return table;
}

std::unique_ptr<WorkTable> runSettingsTable(const ImportResult &result, const RunSettings &settings)
{
    return summaryTable(runSettingsLines(result, settings));
}

std::unique_ptr<WorkTable> runTotalsTable(const ImportResult &result)
{
    return summaryTable(runTotalsLines(result));
}

std::unique_ptr<WorkTable> runMarkTable(const ImportResult &result, const RunSettings &settings)
{
    auto table = std::make_unique<WorkTable>();
    // The field is exactly as long as the mark. The table is created even when no row follows, so
    // a run that is not dry yields an empty table with the same field.
    table->addTextField(QStringLiteral("text"), int(dryRunMark().size()));
    table->create();
    if (isDryRun(result, settings))
        table->appendRow({dryRunMark()});
    return table;
}
