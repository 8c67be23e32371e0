#pragma once

// Shared helpers of the import tests: a fresh database on the local server, a staged sheet
// built directly, and hooks that record what a run reports.

#include "TestDatabase.h"
#include "db/Database.h"
#include "import/ImportRun.h"
#include "staging/ColumnMap.h"
#include "staging/StagedPerson.h"

#include <QMap>
#include <QStringList>
#include <memory>

// A staged sheet as the reader builds it: rows from firstRow on, attribute i in sheet column i + 1.
inline std::unique_ptr<StagedSheet> MakeStaging(const QList<Attribute> &attributes, const QList<QStringList> &rows,
                                                int firstRow = 2)
{
    QList<MappedColumn> mapped;
    for (int i = 0; i < attributes.size(); ++i)
        mapped.append({i + 1, attributes[i]});
    StagedSheetBuilder builder(mapped);
    int row = firstRow;
    for (const QStringList &values : rows) {
        builder.appendRow(row++);
        for (int i = 0; i < attributes.size(); ++i)
            builder.setText(attributes[i], values.value(i));
    }
    return std::make_unique<StagedSheet>(builder.finish());
}

class RecordingHooks : public Progress
{
public:
    int cancelAfterPersons = -1; // stop once this many rows of the personnel phase were handled
    QStringList statuses;
    QMap<QString, QList<double>> percents; // by status text

    void setStatus(const QString &text) override
    {
        statuses << text;
        percents[text];
    }
    void setPercent(double percent) override
    {
        percents[statuses.value(statuses.size() - 1)] << percent;
    }
    bool isCancelled() const override
    {
        if (cancelAfterPersons < 0 || statuses.value(statuses.size() - 1) != QStringLiteral("Загрузка сотрудников"))
            return false;
        // The first figure of the phase is its start (0); every later one follows a row.
        return percents.value(statuses.last()).size() - 1 >= cancelAfterPersons;
    }
};

struct ImportFixture
{
    TestDatabase server;
    Database db;

    explicit ImportFixture(int keyVersion) : server(keyVersion) { db.connect(server.path(), server.settings()); }
    ~ImportFixture() { db.disconnect(); }

    // Cells as plain text, NULL as the empty text.
    QList<QStringList> rows(const QString &sql, const SqlParams &params = {})
    {
        return textRows(db, sql, params);
    }
    QString value(const QString &sql, const SqlParams &params = {})
    {
        const QList<QStringList> all = rows(sql, params);
        return all.isEmpty() ? QString() : all.first().value(0);
    }
    int count(const QString &table)
    {
        return int(db.selectInteger(QStringLiteral("select count(*) from ") + table).value_or(-1));
    }
    // Runs the import on its own connection; what the test wrote before is committed first.
    ImportResult run(const StagedSheet &staging, ImportOptions options = {}, Progress *progress = nullptr)
    {
        db.commit();
        RecordingHooks hooks;
        const ImportResult result =
            runImport(server.path(), server.settings(), staging, options, progress ? *progress : hooks);
        db.commit(); // the next read sees the run's writes
        return result;
    }
    ImportResult run(const StagedSheet &staging, bool purge)
    {
        ImportOptions options;
        options.purge = purge;
        return run(staging, options);
    }
    // Empties the tables the import writes, as on a new installation: only the root department stays.
    void empty()
    {
        db.commit();
        for (const char *table : {"FB_KEY", "FB_KEY_H", "FB_USR", "FB_DOL", "FB_TDG", "fb_upd"})
            db.execute(QStringLiteral("delete from ") + QLatin1String(table));
        db.execute(QStringLiteral("delete from FB_POD where ID <> 1001"));
        db.commit();
    }
    // Row counts of every table the import writes, for comparing two states.
    QMap<QString, int> counts()
    {
        QMap<QString, int> all;
        for (const char *table : {"FB_DOL", "FB_POD", "FB_USR", "FB_TDG", "FB_KEY", "FB_KEY_H", "fb_upd"})
            all.insert(QLatin1String(table), count(QLatin1String(table)));
        return all;
    }
};
