/*
 * Builds the work tables one run uses, and fills its row-error table. Every table declares its
 * fields first and only then calls create(). A row error is written as append, then a setter per
 * field, then post. Field indexes follow the order in which the fields were added.
 */
#include "RunTables.h"

#include "staging/FieldCatalog.h"
#include "staging/StagingQueries.h"

std::unique_ptr<WorkTable> createIdNameTable()
{
    auto table = std::make_unique<WorkTable>();
    table->addTextField(QStringLiteral("id"), 50);
    table->addTextField(QStringLiteral("name"), 500);
    table->create();
    return table;
}

std::unique_ptr<WorkTable> createSchemeErrors()
{
    auto table = std::make_unique<WorkTable>();
    table->addTextField(QStringLiteral("pName"), 500);
    table->addTextField(QStringLiteral("pKey"), 50);
    table->addTextField(QStringLiteral("pODO_name"), 500);
    table->addTextField(QStringLiteral("pODO_state"), 100);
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

// Indexes 0 to 3 match row, pName, pKey and reason as createRowErrors adds them.
void appendRowError(WorkTable &rowErrors, int row, const QString &name, const QString &key,
                    const QString &reason)
{
    rowErrors.append();
    rowErrors.setInteger(0, row);
    rowErrors.setText(1, name);
    rowErrors.setText(2, key);
    rowErrors.setText(3, reason);
    rowErrors.post();
}

QString stagedPersonName(const WorkTable &excelData)
{
    // The three staged parts are always joined by single spaces, even when a part is empty. A last
    // name "X" alone gives "X" followed by two spaces.
    return stagedValue(Attr::LastName, excelData) + QLatin1Char(' ') + stagedValue(Attr::FirstName, excelData)
        + QLatin1Char(' ') + stagedValue(Attr::Patronymic, excelData);
}
