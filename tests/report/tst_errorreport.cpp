#include "OutputFiles.h"
#include "RunFixture.h"
#include "base/Error.h"
#include "report/ErrorReport.h"
#include "report/RunRecords.h"
#include "report/RunSummary.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <numeric>
#include <tuple>

namespace {

const QChar CR(13);
// Page geometry of the stored template: 10 mm margins, a 6 mm footer.
constexpr double kFooterTop = 297 - 10 - 6;

template <int Column>
QString column(const QStringList &row)
{
    return row.value(Column);
}

// Scheme-error records typed in by hand, for layouts no run gives (empty cells, names and
// states that do not pair up).
TypedRecords<QStringList> schemeErrors(const QList<QStringList> &rows)
{
    return {std::vector<QStringList>(rows.begin(), rows.end()),
            {{QLatin1String("pName"), column<0>},
             {QLatin1String("pKey"), column<1>},
             {QLatin1String("pODO_name"), column<2>},
             {QLatin1String("pODO_state"), column<3>}}};
}

// A run whose rows are people with schemes not found: ФИО (last, first, the rest), key, schemes.
ImportResult schemeRun(const QList<std::tuple<QString, QString, QStringList>> &people)
{
    ImportResult result;
    int row = 1;
    for (const auto &[name, key, schemes] : people) {
        ++row;
        result.rows.push_back(MakeOutcome(row, name, QString(), key, RowOutcome::Person::New,
                                          RowOutcome::MatchedBy::None, row, RowOutcome::Card::New, schemes));
    }
    result.totals = countOutcomes(result.rows);
    return result;
}

// Lines as the personnel phase writes them: each followed by one carriage return.
QString crLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + CR;
    return text;
}

QStringList states(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("Схема не добавлена");
    return lines;
}

QList<std::tuple<QString, QString, QStringList>> manyPeople(int count)
{
    QList<std::tuple<QString, QString, QStringList>> people;
    for (int i = 0; i < count; ++i)
        people << std::make_tuple(QStringLiteral("Иванов Иван %1").arg(i), QStringLiteral("012-%1").arg(10000 + i, 5),
                                  QStringList{QStringLiteral("Склад")});
    return people;
}

// Rows-not-imported records typed in by hand.
TypedRecords<QStringList> rowErrors(const QList<QStringList> &rows)
{
    return {std::vector<QStringList>(rows.begin(), rows.end()),
            {{QLatin1String("row"), column<0>},
             {QLatin1String("pName"), column<1>},
             {QLatin1String("pKey"), column<2>},
             {QLatin1String("reason"), column<3>}}};
}

ReportDocument build(const ReportRecords *schemes, const ReportRecords *rows = nullptr)
{
    return BuildErrorReport(LoadErrorReportTemplate(), schemes, rows);
}

// The error sections alone over a run's scheme errors, as the report's own records give them.
ReportDocument buildSchemes(const ImportResult &result)
{
    const TypedRecords<RowOutcome> records = schemeErrorRecords(result);
    return build(&records);
}

QVector<ReportBox> boxesOf(const ReportPage &page, ReportBandKind band, const QString &dataset = QString())
{
    QVector<ReportBox> result;
    for (const ReportBox &box : page.boxes)
        if (box.band == band && (dataset.isEmpty() || box.dataset == dataset))
            result << box;
    return result;
}

bool near(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

bool nearRect(const QRectF &a, const QRectF &b)
{
    return near(a.left(), b.left()) && near(a.top(), b.top()) && near(a.width(), b.width()) && near(a.height(), b.height());
}

ReportDocument buildRun(const ImportResult &result, const RunSettings &settings)
{
    return BuildErrorReport(LoadErrorReportTemplate(), result, settings);
}

// Boxes of the given template box, in the order laid out, over all pages or one.
QVector<ReportBox> named(const ReportDocument &document, const QString &name, int page = -1)
{
    QVector<ReportBox> result;
    for (int p = 0; p < document.pages.size(); ++p)
        if (page < 0 || p == page)
            for (const ReportBox &box : document.pages.at(p).boxes)
                if (box.name == name)
                    result << box;
    return result;
}

// The page a template box first appears on, or -1.
int pageOf(const ReportDocument &document, const QString &name)
{
    for (int p = 0; p < document.pages.size(); ++p)
        for (const ReportBox &box : document.pages.at(p).boxes)
            if (box.name == name)
                return p;
    return -1;
}

QList<QStringList> captionsAndValues(const ReportDocument &document, const QString &caption, const QString &value)
{
    const QVector<ReportBox> captions = named(document, caption);
    const QVector<ReportBox> values = named(document, value);
    QList<QStringList> result;
    for (int i = 0; i < captions.size() && i < values.size(); ++i)
        result << QStringList{captions.at(i).text, values.at(i).text};
    return result;
}

QList<QStringList> linesOf(const QVector<SummaryLine> &lines)
{
    QList<QStringList> result;
    for (const SummaryLine &line : lines)
        result << QStringList{line.caption, line.value.toString()};
    return result;
}

// A run whose only reported row is a new person with the given schemes not found.
ImportResult schemesNotFound(const QStringList &names, const QString &person = QStringLiteral("Волков Виктор"))
{
    ImportResult result;
    result.rows = {MakeOutcome(2, person, QString(), QStringLiteral("012-00001"), RowOutcome::Person::New,
                               RowOutcome::MatchedBy::None, 1, RowOutcome::Card::New, names)};
    result.totals = countOutcomes(result.rows);
    return result;
}

} // namespace

class TestErrorReport : public QObject
{
    Q_OBJECT

private slots:
    void storedTemplateLayout_data();
    void storedTemplateLayout();
    void threeMissingSchemesMakeOneThreeLineRow();
    void cellsNeverLowerThanFiveMm_data();
    void cellsNeverLowerThanFiveMm();
    void longNameWrapsInsideItsCell_data();
    void longNameWrapsInsideItsCell();
    void rowsFlowOntoThreePages();
    void rowHigherThanAPageIsSplit();
    void rowsNotImportedSection_data();
    void rowsNotImportedSection();
    void damagedTemplateRefused_data();
    void damagedTemplateRefused();
    void unreadableTemplateRefused();
    void unknownFieldRefused();
    void pdfHasTheModelsPages();
    void pdfToUnwritablePathFails();

    void runSummaryComesFirst_data();
    void runSummaryComesFirst();
    void errorPartLeftOutWithNothingToReport();
    void rowErrorsAloneStartTheSecondPage();
    void everySchemeGetsItsStateLine_data();
    void everySchemeGetsItsStateLine();
    void wrappedSchemeNameKeepsStatesLevel();
    void partTitleKeepsWithItsRows_data();
    void partTitleKeepsWithItsRows();
    void runReportPdfHasTheModelsPages();
    void pdfReplacesASymlinkNotItsTarget();
    void failedPdfWriteLeavesNoPartFile_data();
    void failedPdfWriteLeavesNoPartFile();
};

// The stored template, laid out over one record, puts every box where the design says.
void TestErrorReport::storedTemplateLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("frame");
    QTest::addColumn<bool>("filled");

    const int centred = int(Qt::AlignHCenter | Qt::AlignVCenter);
    const int left = int(Qt::AlignLeft | Qt::AlignTop);
    const int centredTop = int(Qt::AlignHCenter | Qt::AlignTop);
    const QColor black(0, 0, 0);
    // Page coordinates: the 10 mm margin plus the design's offsets; title band 10, header 6.
    QTest::newRow("title") << QStringLiteral("Отчет по ошибкам добавления схем доступа") << QRectF(35, 10, 137, 5)
                           << 16.0 << true << QColor(0, 128, 0) << centred << false << false;
    QTest::newRow("header name") << QStringLiteral("ФИО") << QRectF(10, 20, 55, 6) << 13.0 << true << black << centred
                                 << true << true;
    QTest::newRow("header key") << QStringLiteral("Ключ") << QRectF(65, 20, 34, 6) << 13.0 << true << black << centred
                                << true << true;
    QTest::newRow("header scheme") << QStringLiteral("Схема доступа") << QRectF(99, 20, 58, 6) << 13.0 << true << black
                                   << centred << true << true;
    QTest::newRow("header state") << QStringLiteral("Состояние") << QRectF(157, 20, 43, 6) << 13.0 << true << black
                                  << centred << true << true;
    QTest::newRow("name") << QStringLiteral("Петров Петр Петрович") << QRectF(10, 26, 55, 5) << 13.0 << false << black
                          << left << true << false;
    QTest::newRow("key") << QStringLiteral("012-34567") << QRectF(65, 26, 34, 5) << 13.0 << false << black << centredTop
                         << true << false;
    QTest::newRow("scheme") << QStringLiteral("Склад") + CR << QRectF(99, 26, 58, 5) << 13.0 << false << black << left
                            << true << false;
    QTest::newRow("state") << QStringLiteral("Схема не добавлена") + CR << QRectF(157, 26, 43, 5) << 13.0 << false
                           << QColor(255, 0, 0) << centredTop << true << false;
    QTest::newRow("page number") << QStringLiteral("1") << QRectF(180, kFooterTop, 20, 5) << 13.33 << false << black
                                 << int(Qt::AlignRight | Qt::AlignTop) << false << false;
}

void TestErrorReport::storedTemplateLayout()
{
    QFETCH(QString, text);
    QFETCH(QRectF, rect);
    QFETCH(double, pixelSize);
    QFETCH(bool, bold);
    QFETCH(QColor, color);
    QFETCH(int, alignment);
    QFETCH(bool, frame);
    QFETCH(bool, filled);

    const ReportDocument document = buildSchemes(
        schemeRun({{QStringLiteral("Петров Петр Петрович"), QStringLiteral("012-34567"), {QStringLiteral("Склад")}}}));
    QCOMPARE(document.pages.size(), 1);
    const ReportBox *box = nullptr;
    for (const ReportBox &candidate : document.pages.first().boxes)
        if (candidate.text == text)
            box = &candidate;
    QVERIFY2(box, qPrintable(text));
    QVERIFY2(near(box->rect.left(), rect.left()) && near(box->rect.top(), rect.top())
                 && near(box->rect.width(), rect.width()) && near(box->rect.height(), rect.height()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box->rect.left()).arg(box->rect.top()).arg(box->rect.width()).arg(box->rect.height())));
    QCOMPARE(box->font.family, QStringLiteral("Arial"));
    QCOMPARE(box->font.pixelSize, pixelSize);
    QCOMPARE(box->font.bold, bold);
    QCOMPARE(box->color, color);
    QCOMPARE(int(box->alignment), alignment);
    QCOMPARE(box->frame, frame);
    QCOMPARE(box->background.isValid(), filled);
}

void TestErrorReport::threeMissingSchemesMakeOneThreeLineRow()
{
    const ReportDocument document = buildSchemes(
        schemeRun({{QStringLiteral("Иванов Иван Иванович"), QStringLiteral("012-34567"),
                    {QStringLiteral("Общий"), QStringLiteral("Склад"), QStringLiteral("Гараж")}}}));
    QCOMPARE(document.pages.size(), 1);
    const QVector<ReportBox> cells = boxesOf(document.pages.first(), ReportBandKind::Data);
    QCOMPARE(cells.size(), 4);

    const ReportBox &scheme = cells.at(2);
    QCOMPARE(scheme.lines, (QStringList{QStringLiteral("Общий"), QStringLiteral("Склад"), QStringLiteral("Гараж")}));
    QCOMPARE(cells.at(3).lines, states(3));
    QCOMPARE(cells.at(0).lines, QStringList{QStringLiteral("Иванов Иван Иванович")});
    // Three lines and the inner space above and below them; taller than a single-line row.
    const double threeLines = 3 * scheme.lineHeight + 2 * kReportPaddingY;
    QVERIFY(near(scheme.rect.height(), threeLines));
    QVERIFY(scheme.rect.height() > 10);
    for (const ReportBox &cell : cells) {
        QCOMPARE(cell.record, 0);
        QVERIFY(near(cell.rect.top(), scheme.rect.top()));
        QVERIFY2(near(cell.rect.height(), scheme.rect.height()), qPrintable(cell.name));
    }
}

void TestErrorReport::cellsNeverLowerThanFiveMm_data()
{
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<int>("tallestLines");
    QTest::newRow("all empty") << QStringList{QString(), QString(), QString(), QString()} << 0;
    QTest::newRow("one line each") << QStringList{QStringLiteral("Сидоров С С"), QStringLiteral("1"),
                                                  crLines({QStringLiteral("А")}), crLines(states(1))}
                                   << 1;
    QTest::newRow("only a key") << QStringList{QString(), QStringLiteral("012-00001"), QString(), QString()} << 1;
    QTest::newRow("two states") << QStringList{QStringLiteral("Сидоров С С"), QStringLiteral("1"),
                                               crLines({QStringLiteral("А"), QStringLiteral("Б")}), crLines(states(2))}
                                << 2;
}

void TestErrorReport::cellsNeverLowerThanFiveMm()
{
    QFETCH(QStringList, row);
    QFETCH(int, tallestLines);
    const auto records = schemeErrors({row});
    const QVector<ReportBox> cells = boxesOf(build(&records).pages.first(), ReportBandKind::Data);
    QCOMPARE(cells.size(), 4);
    const double expected = std::max(5.0, tallestLines * cells.first().lineHeight + 2 * kReportPaddingY);
    for (const ReportBox &cell : cells) {
        QVERIFY2(cell.rect.height() >= 5.0 - 1e-9, qPrintable(cell.name));
        QVERIFY2(near(cell.rect.height(), expected), qPrintable(QString::number(cell.rect.height())));
    }
}

void TestErrorReport::longNameWrapsInsideItsCell_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joint"); // what stood where the lines were broken
    QTest::newRow("at spaces") << QStringLiteral("Александр Вениаминович Константинопольский Задунайский") << QStringLiteral(" ");
    QTest::newRow("inside a word wider than the cell")
        << QStringLiteral("Константинопольскийзадунайскийвениаминович") << QString();
}

void TestErrorReport::longNameWrapsInsideItsCell()
{
    QFETCH(QString, name);
    QFETCH(QString, joint);
    const auto records = schemeErrors({{name, QStringLiteral("1"), QString(), QString()}});
    const ReportBox cell = boxesOf(build(&records).pages.first(), ReportBandKind::Data).first();
    QVERIFY(cell.lines.size() >= 2);
    QCOMPARE(cell.lines.join(joint), name);
    QVERIFY(near(cell.rect.height(), cell.lines.size() * cell.lineHeight + 2 * kReportPaddingY));
}

void TestErrorReport::rowsFlowOntoThreePages()
{
    // 51 single-line rows fit under the title on the first page and 54 on each further one.
    const int people = 120;
    const ReportDocument document = buildSchemes(schemeRun(manyPeople(people)));
    QCOMPARE(document.pages.size(), 3);

    int nextRecord = 0;
    for (int p = 0; p < document.pages.size(); ++p) {
        const ReportPage &page = document.pages.at(p);
        QCOMPARE(page.size, QSizeF(210, 297));
        QCOMPARE(boxesOf(page, ReportBandKind::Title).isEmpty(), p != 0);
        QCOMPARE(boxesOf(page, ReportBandKind::ColumnHeader).isEmpty(), p != 0);
        const QVector<ReportBox> footer = boxesOf(page, ReportBandKind::PageFooter);
        QCOMPARE(footer.size(), 1);
        QCOMPARE(footer.first().text, QString::number(p + 1));
        QCOMPARE(footer.first().rect, QRectF(180, kFooterTop, 20, 5));
        double previousBottom = p == 0 ? 26 : 10;
        for (const ReportBox &cell : boxesOf(page, ReportBandKind::Data)) {
            if (cell.name == QLatin1String("Memo6")) {
                // Rows follow each other in record order without gaps or overlaps.
                QCOMPARE(cell.record, nextRecord++);
                QVERIFY(near(cell.rect.top(), previousBottom));
                previousBottom = cell.rect.bottom();
            }
            QVERIFY(cell.rect.bottom() <= kFooterTop + 1e-9);
        }
        // Each page but the last is full: one more row would not have fitted.
        if (p + 1 < document.pages.size())
            QVERIFY(previousBottom + 5 > kFooterTop);
    }
    QCOMPARE(nextRecord, people);
}

void TestErrorReport::rowHigherThanAPageIsSplit()
{
    // 250 one-letter scheme names with five states only: several pages' worth of lines.
    QStringList names;
    for (int i = 0; i < 250; ++i)
        names << QString(QChar(u'А' + i % 32));
    const auto records = schemeErrors({{QStringLiteral("Первый"), QStringLiteral("1"), crLines({QStringLiteral("Х")}), QString()},
                                       {QStringLiteral("Второй"), QStringLiteral("2"), crLines(names), crLines(states(5))}});
    const ReportDocument document = build(&records);
    QVERIFY(document.pages.size() >= 3);

    QStringList drawnNames;
    QStringList drawnStates;
    for (const ReportPage &page : document.pages) {
        double rowTop = -1;
        for (const ReportBox &cell : boxesOf(page, ReportBandKind::Data)) {
            QVERIFY(cell.rect.bottom() <= kFooterTop + 1e-9);
            if (cell.record != 1)
                continue;
            // Every piece of the row keeps its four cells level.
            if (rowTop < 0)
                rowTop = cell.rect.top();
            QVERIFY(near(cell.rect.top(), rowTop));
            if (cell.name == QLatin1String("Memo8"))
                drawnNames << cell.lines;
            if (cell.name == QLatin1String("Memo9"))
                drawnStates << cell.lines;
        }
    }
    QCOMPARE(drawnNames, names);
    QCOMPARE(drawnStates, states(5));
}

void TestErrorReport::rowsNotImportedSection_data()
{
    QTest::addColumn<int>("kind"); // 0: no records, 1: none of a run, 2: a run's row, 3: typed in by hand
    QTest::newRow("no records") << 0;
    QTest::newRow("a run without rows not imported") << 1;
    QTest::newRow("from a run's row") << 2;
    QTest::newRow("typed in by hand") << 3;
}

void TestErrorReport::rowsNotImportedSection()
{
    QFETCH(int, kind);
    const auto schemes = schemeErrors({{QStringLiteral("Иванов Иван Иванович"), QStringLiteral("012-34567"),
                                        crLines({QStringLiteral("Общий"), QStringLiteral("Склад")}), crLines(states(2))}});
    const QList<QStringList> notImported{{QStringLiteral("7"), QStringLiteral("Петров Петр Петрович"), QStringLiteral("012-00007"),
                                          QStringLiteral("Не удалось записать сотрудника")}};
    ImportResult run;
    if (kind == 2)
        run.rows = {MakeOutcome(7, QStringLiteral("Петров Петр Петрович"), QString(), QStringLiteral("012-00007"),
                                RowOutcome::Person::NotWritten, RowOutcome::MatchedBy::None, 0, RowOutcome::Card::None, {},
                                {QStringLiteral("Не удалось записать сотрудника")})};
    const TypedRecords<RowOutcome> fromRun = rowErrorRecords(run);
    const TypedRecords<QStringList> byHand = rowErrors(notImported);
    const ReportRecords *rows = kind == 0 ? nullptr : kind == 3 ? static_cast<const ReportRecords *>(&byHand) : &fromRun;

    const ReportDocument alone = build(&schemes);
    const ReportDocument document = build(&schemes, rows);
    const ReportPage &page = document.pages.first();

    // The scheme-error part is laid out the same with or without the second section.
    const QVector<ReportBox> first = page.boxes.mid(0, alone.pages.first().boxes.size());
    for (int i = 0; i < first.size(); ++i) {
        QCOMPARE(first.at(i).name, alone.pages.first().boxes.at(i).name);
        QCOMPARE(first.at(i).rect, alone.pages.first().boxes.at(i).rect);
        QCOMPARE(first.at(i).text, alone.pages.first().boxes.at(i).text);
    }

    const QVector<ReportBox> header = boxesOf(page, ReportBandKind::ColumnHeader, kRowErrorsDataset);
    const QVector<ReportBox> cells = boxesOf(page, ReportBandKind::Data, kRowErrorsDataset);
    if (kind < 2) {
        QCOMPARE(page.boxes.size(), alone.pages.first().boxes.size());
        QVERIFY(header.isEmpty());
        QVERIFY(cells.isEmpty());
        return;
    }
    QStringList headerTexts;
    for (const ReportBox &box : header)
        if (box.frame)
            headerTexts << box.text;
    QCOMPARE(headerTexts, (QStringList{QStringLiteral("Строка"), QStringLiteral("ФИО"), QStringLiteral("Ключ"),
                                       QStringLiteral("Причина")}));
    const double schemeBottom = boxesOf(page, ReportBandKind::Data, kSchemeErrorsDataset).last().rect.bottom();
    double headerTop = 1e9;
    for (const ReportBox &box : header)
        headerTop = std::min(headerTop, box.rect.top());
    QVERIFY(headerTop >= schemeBottom);
    QStringList texts;
    for (const ReportBox &cell : cells) {
        texts << cell.text;
        QVERIFY(cell.rect.height() >= 5.0 - 1e-9);
        QVERIFY(cell.rect.top() >= header.last().rect.bottom() - 1e-9);
    }
    QCOMPARE(texts, notImported.first());
}

void TestErrorReport::damagedTemplateRefused_data()
{
    QTest::addColumn<QByteArray>("xml");
    const QByteArray page = "<page width=\"210\" height=\"297\" marginLeft=\"10\" marginTop=\"10\" marginRight=\"10\" marginBottom=\"10\"/>";
    const QByteArray data = "<band type=\"data\" height=\"5\"><text left=\"0\" top=\"0\" width=\"10\" height=\"5\">x</text></band>";
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not xml") << QByteArray("PK\x03\x04 binary garbage");
    QTest::newRow("truncated") << QByteArray("<report>" + page + "<section dataset=\"d\">" + data);
    QTest::newRow("other root") << QByteArray("<document>" + page + "</document>");
    QTest::newRow("no page") << QByteArray("<report><section dataset=\"d\">" + data + "</section></report>");
    QTest::newRow("unknown band") << QByteArray("<report>" + page + "<band type=\"groupHeader\" height=\"5\"/></report>");
    QTest::newRow("unknown element") << QByteArray("<report>" + page + "<picture/></report>");
    QTest::newRow("section without data") << QByteArray("<report>" + page + "<section dataset=\"d\"/></report>");
    QTest::newRow("section without dataset") << QByteArray("<report>" + page + "<section>" + data + "</section></report>");
    QTest::newRow("width missing") << QByteArray("<report>" + page
                                                 + "<band type=\"reportTitle\" height=\"5\"><text left=\"0\" top=\"0\" height=\"5\">x</text></band></report>");
    QTest::newRow("height not a number") << QByteArray("<report>" + page + "<band type=\"reportTitle\" height=\"ten\"/></report>");
    QTest::newRow("box outside band") << QByteArray("<report>" + page
                                                    + "<band type=\"reportTitle\" height=\"5\"><text left=\"180\" top=\"0\" width=\"20\" height=\"5\">x</text></band></report>");
    QTest::newRow("bad colour") << QByteArray("<report>" + page
                                              + "<band type=\"reportTitle\" height=\"5\"><text left=\"0\" top=\"0\" width=\"20\" height=\"5\" color=\"green\">x</text></band></report>");
    QTest::newRow("part without section") << QByteArray("<report>" + page + "<part><band type=\"title\" height=\"5\"/></part></report>");
    QTest::newRow("part with a data band") << QByteArray("<report>" + page + "<part>" + data + "</part></report>");
    QTest::newRow("part title after a section") << QByteArray("<report>" + page + "<part><section dataset=\"d\">" + data
                                                             + "</section><band type=\"title\" height=\"5\"/></part></report>");
    QTest::newRow("part title as high as the page") << QByteArray("<report>" + page + "<part><band type=\"title\" height=\"277\"/><section dataset=\"d\">"
                                                                 + data + "</section></part></report>");
    QTest::newRow("margins eat page") << QByteArray("<report><page width=\"210\" height=\"297\" marginLeft=\"105\" marginTop=\"10\" marginRight=\"105\" marginBottom=\"10\"/></report>");
}

void TestErrorReport::damagedTemplateRefused()
{
    QFETCH(QByteArray, xml);
    QVERIFY_THROWS_EXCEPTION(AppError, ParseReportTemplate(xml));
}

void TestErrorReport::unreadableTemplateRefused()
{
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(AppError, LoadErrorReportTemplate(dir.filePath(QStringLiteral("missing.xml"))));
    // A directory cannot be read as a template either.
    QVERIFY_THROWS_EXCEPTION(AppError, LoadErrorReportTemplate(dir.path()));
}

void TestErrorReport::unknownFieldRefused()
{
    // Records that lack a field the template names, as wrongly built scheme errors would.
    const TypedRecords<QStringList> records({{QStringLiteral("Иванов"), QStringLiteral("1")}},
                                            {{QLatin1String("pName"), column<0>}, {QLatin1String("pKey"), column<1>}});
    QVERIFY_THROWS_EXCEPTION(AppError, build(&records));
}

void TestErrorReport::pdfHasTheModelsPages()
{
    QList<std::tuple<QString, QString, QStringList>> people{
        {QStringLiteral("Александр Вениаминович Константинопольский"), QStringLiteral("012-34567"),
         {QStringLiteral("Общий"), QStringLiteral("Склад"), QStringLiteral("Гараж")}}};
    people += manyPeople(120);
    const TypedRecords<RowOutcome> schemes = schemeErrorRecords(schemeRun(people));
    const auto rows = rowErrors({{QStringLiteral("12"), QStringLiteral("Петров Петр Петрович"), QStringLiteral("012-00012"),
                                  QStringLiteral("Не удалось записать сотрудника")}});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    WriteErrorReportPdf(path, &schemes, &rows);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    QVERIFY(pdf.startsWith("%PDF-"));
    const int pages = int(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
    QCOMPARE(pages, int(build(&schemes, &rows).pages.size()));

    // Kept for looking at when asked for.
    const QString keep = qEnvironmentVariable("PI_KEEP_REPORT_PDF");
    if (!keep.isEmpty()) {
        QFile::remove(keep);
        QVERIFY(QFile::copy(path, keep));
    }
}

void TestErrorReport::pdfToUnwritablePathFails()
{
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(AppError, WriteErrorReportPdf(dir.filePath(QStringLiteral("no/such/dir/report.pdf")), nullptr, nullptr));
}

void TestErrorReport::runSummaryComesFirst_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("dry run") << true;
    QTest::newRow("real run") << false;
}

// The summary fills the first page; the error sections follow from the second page exactly as
// they stood on the first before.
void TestErrorReport::runSummaryComesFirst()
{
    QFETCH(bool, dryRun);
    const ImportResult result = EveryOutcome(dryRun);
    const RunSettings settings = MakeSettings(dryRun);
    const ReportDocument document = buildRun(result, settings);
    QCOMPARE(document.pages.size(), 2);

    const QVector<ReportBox> title = named(document, QStringLiteral("summaryTitle"));
    QCOMPARE(title.size(), 1);
    QCOMPARE(title.first().text, QStringLiteral("Итоги загрузки"));
    QVERIFY(nearRect(title.first().rect, QRectF(35, 10, 137, 5)));
    QCOMPARE(pageOf(document, QStringLiteral("summaryTitle")), 0);

    const QVector<ReportBox> mark = named(document, QStringLiteral("dryRunMark"));
    QCOMPARE(mark.size(), dryRun ? 1 : 0);
    if (dryRun) {
        QCOMPARE(mark.first().text, QStringLiteral("Пробный запуск: в базу ничего не записано"));
        QCOMPARE(mark.first().color, QColor(255, 0, 0));
        QVERIFY(near(mark.first().rect.top(), 20));
    }

    const QList<QStringList> settingsShown = captionsAndValues(document, QStringLiteral("settingCaption"), QStringLiteral("settingValue"));
    QCOMPARE(settingsShown, linesOf(runSettingsLines(result, settings)));
    QVERIFY(settingsShown.contains(QStringList{QStringLiteral("Файл Excel"), QStringLiteral("/home/hr/Сотрудники март.xlsx")}));
    QVERIFY(settingsShown.contains(QStringList{QStringLiteral("Пробный запуск"), dryRun ? QStringLiteral("да") : QStringLiteral("нет")}));
    const QList<QStringList> totalsShown = captionsAndValues(document, QStringLiteral("totalCaption"), QStringLiteral("totalValue"));
    QCOMPARE(totalsShown, linesOf(runTotalsLines(result)));
    for (const QStringList &line : QList<QStringList>{{"Строк в листе", "8"},
                                                      {"Пустые строки", "1"},
                                                      {"Сотрудники новые", "2"},
                                                      {"Сотрудники найденные в базе", "4"},
                                                      {"    по карте", "1"},
                                                      {"Сотрудники не записаны", "1"},
                                                      {"Карты новые", "1"},
                                                      {"Карты уже есть у сотрудника", "2"},
                                                      {"Карты не записаны", "2"},
                                                      {"Ошибки добавления схем доступа", "1"},
                                                      {"Строки: сотрудник не записан", "1"},
                                                      {"Строки: карта не записана", "2"},
                                                      {"Строки: не записаны отдельные значения", "0"},
                                                      {"Данные в БД: карты персонала", "298"}})
        QVERIFY2(totalsShown.contains(line), qPrintable(line.join(QLatin1String(" = "))));
    for (const ReportBox &box : document.pages.first().boxes)
        QVERIFY2(box.dataset != kSchemeErrorsDataset && box.dataset != kRowErrorsDataset, qPrintable(box.name));

    // Second page: the error report's title, header and first row where the design puts them.
    QCOMPARE(pageOf(document, QStringLiteral("Memo1")), 1);
    QVERIFY(nearRect(named(document, QStringLiteral("Memo1")).first().rect, QRectF(35, 10, 137, 5)));
    QVERIFY(nearRect(named(document, QStringLiteral("Memo2")).first().rect, QRectF(10, 20, 55, 6)));
    QVERIFY(near(named(document, QStringLiteral("Memo6")).first().rect.top(), 26));
    QCOMPARE(named(document, QStringLiteral("Memo6")).size(), 1);
    QStringList notImported;
    for (const ReportBox &box : named(document, QStringLiteral("Memo15")))
        notImported << box.text;
    QCOMPARE(notImported, (QStringList{QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("9")}));
    // Every reason of a row stands in its cell, one a line.
    const QVector<ReportBox> reasons = named(document, QStringLiteral("Memo18"));
    QStringList reasonTexts;
    for (const ReportBox &box : reasons)
        reasonTexts << box.text;
    QCOMPARE(reasonTexts, (QStringList{QStringLiteral("Карта 012-00003 уже выдана сотруднику Орлов Олег (код 12)"),
                                       QStringLiteral("Должность длиннее 100 символов"),
                                       QStringLiteral("Ключ «abc» не является номером карты\nБаланс «-5» отрицательный")}));
    QVERIFY2(reasons.last().lines.contains(QStringLiteral("Баланс «-5» отрицательный")),
             qPrintable(reasons.last().lines.join(QLatin1Char('|'))));
    QCOMPARE(named(document, QStringLiteral("Memo19"), 0).first().text, QStringLiteral("1"));
    QCOMPARE(named(document, QStringLiteral("Memo19"), 1).first().text, QStringLiteral("2"));
}

void TestErrorReport::errorPartLeftOutWithNothingToReport()
{
    ImportResult result = EveryOutcome(false);
    for (RowOutcome &row : result.rows) {
        row.reasons.clear();
        row.schemesNotFound.clear();
    }
    result.totals = countOutcomes(result.rows);
    const ReportDocument document = buildRun(result, MakeSettings(false));
    QCOMPARE(document.pages.size(), 1);
    QCOMPARE(pageOf(document, QStringLiteral("Memo1")), -1);
    QCOMPARE(pageOf(document, QStringLiteral("Memo2")), -1);
    QCOMPARE(pageOf(document, QStringLiteral("Memo10")), -1);
    QVERIFY(captionsAndValues(document, QStringLiteral("totalCaption"), QStringLiteral("totalValue"))
                .contains(QStringList{QStringLiteral("Строки: сотрудник не записан"), QStringLiteral("0")}));
}

void TestErrorReport::rowErrorsAloneStartTheSecondPage()
{
    ImportResult result = EveryOutcome(false);
    for (RowOutcome &row : result.rows)
        row.schemesNotFound.clear();
    result.totals = countOutcomes(result.rows);
    const ReportDocument document = buildRun(result, MakeSettings(false));
    QCOMPARE(document.pages.size(), 2);
    QCOMPARE(pageOf(document, QStringLiteral("Memo1")), 1);
    QCOMPARE(pageOf(document, QStringLiteral("Memo2")), -1);
    // The section's own heading stands 4 mm under the band's top, right below the title.
    QVERIFY(nearRect(named(document, QStringLiteral("Memo10")).first().rect, QRectF(35, 24, 137, 5)));
    // Rows whose person was written and only the card was not are listed too: the heading says
    // "not wholly", not "not at all".
    QCOMPARE(named(document, QStringLiteral("Memo10")).first().text, QStringLiteral("Строки, загруженные не полностью"));
    QCOMPARE(named(document, QStringLiteral("Memo15")).size(), 3);
}

void TestErrorReport::everySchemeGetsItsStateLine_data()
{
    QTest::addColumn<int>("count");
    for (int count : {1, 5, 6, 7, 40})
        QTest::addRow("%d schemes", count) << count;
}

void TestErrorReport::everySchemeGetsItsStateLine()
{
    QFETCH(int, count);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("Схема проходной %1").arg(i + 1);
    const ImportResult result = schemesNotFound(names);
    const TypedRecords<RowOutcome> records = schemeErrorRecords(result);
    QCOMPARE(records.recordCount(), 1);
    QCOMPARE(records.text(0, QStringLiteral("pODO_name")), crLines(names));
    QCOMPARE(records.text(0, QStringLiteral("pODO_state")), crLines(states(count)));

    const ReportDocument document = buildRun(result, MakeSettings(false));
    QStringList drawnNames, drawnStates;
    for (const ReportBox &box : named(document, QStringLiteral("Memo8")))
        drawnNames << box.lines;
    for (const ReportBox &box : named(document, QStringLiteral("Memo9")))
        drawnStates << box.lines;
    QCOMPARE(drawnNames, names);
    QCOMPARE(drawnStates, states(count));
    // One page of errors holds the row: it is as high as its lines, every cell of it alike.
    const QVector<ReportBox> cells = boxesOf(document.pages.last(), ReportBandKind::Data, kSchemeErrorsDataset);
    QCOMPARE(cells.size(), 4);
    for (const ReportBox &cell : cells)
        QVERIFY2(near(cell.rect.height(), std::max(5.0, count * cell.lineHeight + 2 * kReportPaddingY)), qPrintable(cell.name));
}

void TestErrorReport::wrappedSchemeNameKeepsStatesLevel()
{
    const QStringList names{QStringLiteral("Склад"),
                            QStringLiteral("Проходная главного корпуса со стороны улицы Заводской, турникет два"),
                            QStringLiteral("Гараж")};
    // A person's name long enough to wrap must not push the scheme lines apart.
    const QString person = QStringLiteral("Константинопольский Александр Вениаминович Задунайский");
    const ReportDocument document = buildRun(schemesNotFound(names, person), MakeSettings(false));
    const ReportBox scheme = named(document, QStringLiteral("Memo8")).first();
    const ReportBox state = named(document, QStringLiteral("Memo9")).first();
    QVERIFY(named(document, QStringLiteral("Memo6")).first().lines.size() >= 2);

    QVector<int> starts; // where each state line stands
    for (int i = 0; i < state.lines.size(); ++i)
        if (!state.lines.at(i).isEmpty())
            starts << i;
    QCOMPARE(starts.size(), names.size());
    QVERIFY2(starts.at(2) - starts.at(1) >= 2, "the long name should have wrapped");
    QCOMPARE(scheme.lines.size(), starts.last() + 1);
    for (int k = 0; k < names.size(); ++k) {
        // The name's lines run from its state line to the next one.
        const int end = k + 1 < starts.size() ? starts.at(k + 1) : int(scheme.lines.size());
        QCOMPARE(scheme.lines.mid(starts.at(k), end - starts.at(k)).join(QLatin1Char(' ')), names.at(k));
        QCOMPARE(state.lines.at(starts.at(k)), QStringLiteral("Схема не добавлена"));
    }
}

void TestErrorReport::partTitleKeepsWithItsRows_data()
{
    QTest::addColumn<int>("rowsBefore");
    QTest::addColumn<int>("titlePage");
    QTest::addColumn<double>("titleTop");
    // 80 mm of room a page: 10 rows of 5 mm leave 30 mm, enough for title, header and a row
    // (21 mm); 13 rows leave 15 mm, and the title moves on with them.
    QTest::newRow("fits") << 10 << 0 << 60.0;
    QTest::newRow("moves on") << 13 << 1 << 10.0;
}

void TestErrorReport::partTitleKeepsWithItsRows()
{
    QFETCH(int, rowsBefore);
    QFETCH(int, titlePage);
    QFETCH(double, titleTop);
    const QByteArray box = "<text name=\"%1\" left=\"0\" top=\"0\" width=\"50\" height=\"5\" frame=\"true\">%2</text>";
    const auto text = [&](const char *name, const char *content) {
        return QString::fromLatin1(box).arg(QLatin1String(name), QString::fromUtf8(content)).toUtf8();
    };
    const QByteArray xml =
        "<report><page width=\"100\" height=\"100\" marginLeft=\"10\" marginTop=\"10\" marginRight=\"10\" marginBottom=\"10\"/>"
        "<section dataset=\"a\"><band type=\"data\" height=\"5\">" + text("a", "[a.\"v\"]") + "</band></section>"
        "<part><band type=\"title\" height=\"10\">" + text("titleB", "B") + "</band>"
        "<section dataset=\"b\"><band type=\"columnHeader\" height=\"6\">" + text("headerB", "H") + "</band>"
        "<band type=\"data\" height=\"5\">" + text("b", "[b.\"v\"]") + "</band></section></part>"
        "<part newPage=\"true\"><band type=\"title\" height=\"10\">" + text("titleC", "C") + "</band>"
        "<section dataset=\"c\"><band type=\"data\" height=\"5\">" + text("c", "[c.\"v\"]") + "</band></section></part>"
        "<part><band type=\"title\" height=\"10\">" + text("titleD", "D") + "</band>"
        "<section dataset=\"d\"><band type=\"data\" height=\"5\">" + text("d", "[d.\"v\"]") + "</band></section></part>"
        "</report>";
    const auto rows = [](int count) {
        std::vector<int> numbers(size_t(count), 0);
        std::iota(numbers.begin(), numbers.end(), 0);
        return TypedRecords<int>(numbers, {{QLatin1String("v"), [](const int &n) { return QString::number(n); }}});
    };
    const auto a = rows(rowsBefore), b = rows(2), c = rows(1), d = rows(0);
    const ReportDocument document =
        RenderReport(ParseReportTemplate(xml), {{QStringLiteral("a"), &a}, {QStringLiteral("b"), &b},
                                                {QStringLiteral("c"), &c}, {QStringLiteral("d"), &d}});
    QCOMPARE(pageOf(document, QStringLiteral("titleB")), titlePage);
    const ReportBox title = named(document, QStringLiteral("titleB")).first();
    QVERIFY(near(title.rect.top(), titleTop));
    const ReportBox header = named(document, QStringLiteral("headerB")).first();
    QCOMPARE(pageOf(document, QStringLiteral("headerB")), titlePage);
    QVERIFY(near(header.rect.top(), titleTop + 10));
    QVERIFY(near(named(document, QStringLiteral("b")).first().rect.top(), titleTop + 16));
    // A part asking for a fresh page gets one; a part with nothing to show is left out, title too.
    QCOMPARE(pageOf(document, QStringLiteral("titleC")), titlePage + 1);
    QVERIFY(near(named(document, QStringLiteral("titleC")).first().rect.top(), 10));
    QCOMPARE(pageOf(document, QStringLiteral("titleD")), -1);
    QCOMPARE(document.pages.size(), titlePage + 2);
}

void TestErrorReport::runReportPdfHasTheModelsPages()
{
    ImportResult result = EveryOutcome(true);
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("Нет%1").arg(i);
    result.rows[6].schemesNotFound = many;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.pdf"));
    WriteErrorReportPdf(path, result, MakeSettings(true));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    QVERIFY(pdf.startsWith("%PDF-"));
    const int pages = int(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
    const int expected = int(buildRun(result, MakeSettings(true)).pages.size());
    QVERIFY(expected >= 4);
    QCOMPARE(pages, expected);
    QVERIFY_THROWS_EXCEPTION(AppError, WriteErrorReportPdf(dir.filePath(QStringLiteral("no/such/dir/run.pdf")), result,
                                                           MakeSettings(true)));

    const QString keep = qEnvironmentVariable("PI_KEEP_RUN_REPORT_PDF");
    if (!keep.isEmpty()) {
        QFile::remove(keep);
        QVERIFY(QFile::copy(path, keep));
    }
}

// A link standing where the report goes gives way to the report; its target stays as it was.
void TestErrorReport::pdfReplacesASymlinkNotItsTarget()
{
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("other.pdf"));
    {
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF- someone else's");
    }
    const QString path = dir.filePath(QStringLiteral("run.pdf"));
    QVERIFY(QFile::link(other, path));
    WriteErrorReportPdf(path, EveryOutcome(false), MakeSettings(false));
    QVERIFY(!QFileInfo(path).isSymLink());
    QVERIFY(fileBytes(path).startsWith("%PDF-"));
    QVERIFY(QFileInfo(path).size() > 1000);
    QCOMPARE(fileBytes(other), QByteArray("%PDF- someone else's"));
    QCOMPARE(folderEntries(dir.path()), (QStringList{QStringLiteral("other.pdf"), QStringLiteral("run.pdf")}));
}

void TestErrorReport::failedPdfWriteLeavesNoPartFile_data()
{
    QTest::addColumn<bool>("earlierReport");
    QTest::newRow("no earlier report") << false;
    QTest::newRow("an earlier report") << true;
}

// A write that fails half way (the file may not grow past 4 KB) leaves the earlier report as it
// was, or nothing, and no part of the new one.
void TestErrorReport::failedPdfWriteLeavesNoPartFile()
{
    QFETCH(bool, earlierReport);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.pdf"));
    if (earlierReport) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF- the earlier report");
    }
    const QByteArray before = fileBytes(path);
    try {
        FileSizeLimit limit(4096);
        QVERIFY(limit.active());
        WriteErrorReportPdf(path, EveryOutcome(false), MakeSettings(false));
        QFAIL("the report was written past the limit");
    } catch (const AppError &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("Не удалось записать отчет в файл ") + path),
                 qPrintable(error.message()));
    }
    QCOMPARE(folderEntries(dir.path()), earlierReport ? QStringList{QStringLiteral("run.pdf")} : QStringList());
    QCOMPARE(fileBytes(path), before);
}

QTEST_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
