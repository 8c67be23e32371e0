#include "RunTables.h"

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

std::unique_ptr<WorkTable> schemeErrorTable(const ImportResult &result)
{
    auto table = createSchemeErrors();
    for (const RowOutcome &row : result.rows) {
        if (row.schemesNotFound.isEmpty())
            continue;
        QString names, states;
        for (const QString &name : row.schemesNotFound) {
            names += name + QLatin1Char('\r');
            states += QStringLiteral("Схема не добавлена\r");
        }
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
        table->setText(3, row.reasons.join(QLatin1Char('\n')));
        table->post();
    }
    return table;
}
