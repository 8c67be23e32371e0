#include "../import/ImportFixture.h"
#include "report/ErrorReport.h"
#include "report/RunJson.h"
#include "report/RunLog.h"
#include "workbook/SpreadsheetReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The journal row a run's outcome should give, as the spreadsheet shows it.
QStringList journalRow(const RowOutcome &row, bool dryRun)
{
    // A dry run's new people are never stored, so they have no code.
    const bool hasCode = row.person == RowOutcome::Person::Found || (row.person == RowOutcome::Person::New && !dryRun);
    return {QString::number(row.row),
            personLogName(row),
            row.personnelNumber(),
            row.key(),
            personLogText(row),
            hasCode ? QString::number(row.personId) : QString(),
            cardOutcomeText(row),
            row.schemesNotFound.join(QLatin1Char('\n')),
            row.reasons.join(QLatin1Char('\n'))};
}

QList<QStringList> readJournal(const QString &path)
{
    SpreadsheetReader reader(path);
    QList<QStringList> rows;
    SheetRow row;
    while (reader.readRow(row)) {
        QStringList cells(9);
        for (const SheetCell &cell : row.cells)
            cells[cell.column - 1] = cell.text;
        rows << cells;
    }
    return rows;
}

// The texts of one template box over the whole report, in the order laid out.
QStringList boxTexts(const ReportDocument &document, const QString &name)
{
    QStringList texts;
    for (const ReportPage &page : document.pages)
        for (const ReportBox &box : page.boxes)
            if (box.name == name)
                texts << box.text;
    return texts;
}

// The journal's data rows without the id column: what a dry run predicts of the real run.
QList<QStringList> withoutIds(QList<QStringList> rows)
{
    for (QStringList &row : rows)
        row.removeAt(5);
    return rows;
}

} // namespace

class TestRunLogDb : public QObject
{
    Q_OBJECT

private slots:
    void realRunsShowRowByRow();
};

// Three runs of one sheet on the real server (a dry run, the real run, the same sheet again):
// the log, the JSON and the report show every row's outcome as the run recorded it (a row's
// reasons all of them, one a line), and the dry run's log is the real run's, ids aside.
void TestRunLogDb::realRunsShowRowByRow()
{
    ImportFixture f(2);
    f.empty();
    auto staging = MakeStaging({Attribute::LastName, Attribute::FirstName, Attribute::Patronymic, Attribute::Key, Attribute::Schemes, Attribute::Guest},
                               {{"Иванов", "Иван", "Иванович", "012-34567", "Общий", ""},
                                {},
                                {"Петров", "Петр", "", "012-00002", "Нет1,Склад", ""},
                                {"Сидоров", "Сидор", "", "abc", "", "гость?"}});
    const QMap<QString, int> before = f.counts();
    ImportOptions dry;
    dry.dryRun = true;
    const ImportResult dryRun = f.run(*staging, dry);
    QCOMPARE(f.counts(), before);
    const ImportResult first = f.run(*staging);
    const ImportResult second = f.run(*staging);

    QTemporaryDir dir;
    const ReportTemplate report = LoadErrorReportTemplate();
    QSet<QString> people, cards;
    QList<QList<QStringList>> journals;
    for (const ImportResult *result : {&dryRun, &first, &second}) {
        RunSettings settings;
        settings.dryRun = result->dryRun;
        const QString path = dir.filePath(QStringLiteral("log%1.xlsx").arg(journals.size()));
        writeRunLog(path, *result, settings);
        const QList<QStringList> journal = readJournal(path);
        QCOMPARE(journal.size(), int(result->rows.size()) + 1);
        const QJsonArray json = QJsonDocument::fromJson(runJson(*result, settings)).object().value(QStringLiteral("rows")).toArray();
        QCOMPARE(json.size(), int(result->rows.size()));
        for (size_t i = 0; i < result->rows.size(); ++i) {
            const RowOutcome &row = result->rows[i];
            QCOMPARE(journal.at(int(i) + 1), journalRow(row, result->dryRun));
            QCOMPARE(json.at(int(i)).toObject().value(QStringLiteral("row")).toInt(), row.row);
            people << json.at(int(i)).toObject().value(QStringLiteral("person")).toString()
                          + json.at(int(i)).toObject().value(QStringLiteral("matchedBy")).toString();
            cards << json.at(int(i)).toObject().value(QStringLiteral("card")).toString();
        }
        journals << journal.mid(1);

        QStringList reported, reasons;
        for (const RowOutcome &row : result->rows)
            if (!row.reasons.isEmpty()) {
                reported << QString::number(row.row);
                reasons << row.reasons.join(QLatin1Char('\n'));
            }
        const ReportDocument document = BuildErrorReport(report, *result, settings);
        QCOMPARE(boxTexts(document, QStringLiteral("Memo15")), reported);
        QCOMPARE(boxTexts(document, QStringLiteral("Memo18")), reasons);
    }
    QCOMPARE(withoutIds(journals.at(0)), withoutIds(journals.at(1)));
    // The three runs between them show these kinds; a run that showed fewer would test less.
    for (const char *kind : {"blank", "new", "foundnames"})
        QVERIFY2(people.contains(QLatin1String(kind)), kind);
    for (const char *kind : {"new", "alreadyStored"})
        QVERIFY2(cards.contains(QLatin1String(kind)), kind);
    QVERIFY(!first.rows[2].schemesNotFound.isEmpty());
    QVERIFY2(first.rows[3].reasons.size() >= 2, qPrintable(first.rows[3].reasons.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestRunLogDb)
#include "tst_runlog_db.moc"
