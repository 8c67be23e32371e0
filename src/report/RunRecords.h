#pragma once

#include "base/Error.h"
#include "import/ImportResult.h"
#include "report/ReportDocument.h"
#include "report/RunSettings.h"
#include "report/RunSummary.h"

#include <QLatin1String>

#include <initializer_list>
#include <utility>
#include <vector>

// A run's outcomes as the records the report's sections print, each field a text made from a
// typed row when the template asks for it.

// Rows of one type, each field of the template a function of the row.
template <typename Row>
class TypedRecords final : public ReportRecords
{
public:
    struct Field
    {
        QLatin1String name;
        QString (*text)(const Row &row);
    };

    TypedRecords(std::vector<Row> rows, std::initializer_list<Field> fields) : m_rows(std::move(rows)), m_fields(fields) {}

    int recordCount() const override { return int(m_rows.size()); }

    QString text(int record, const QString &field) const override
    {
        for (const Field &f : m_fields)
            if (field.compare(f.name, Qt::CaseInsensitive) == 0)
                return f.text(m_rows.at(size_t(record)));
        throw AppError(QStringLiteral("Поле \"%1\" не найдено").arg(field));
    }

    const std::vector<Row> &rows() const { return m_rows; }

private:
    std::vector<Row> m_rows;
    std::vector<Field> m_fields;
};

// People with schemes not found: pName, pKey, pODO_name (each name followed by a carriage
// return) and pODO_state (one "Схема не добавлена" and a carriage return for each name).
TypedRecords<RowOutcome> schemeErrorRecords(const ImportResult &result);
// Rows with a reason of their own: row (the sheet's row), pName, pKey, reason (the reasons one
// a line).
TypedRecords<RowOutcome> rowErrorRecords(const ImportResult &result);
// Lines of the summary: caption, value.
TypedRecords<SummaryLine> summaryRecords(QVector<SummaryLine> lines);
// The dry run's mark: one record (text) for a dry run, none otherwise.
TypedRecords<QString> runMarkRecords(const ImportResult &result, const RunSettings &settings);
