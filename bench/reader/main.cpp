// Reader benchmark: writes a 100 000 x 16 workbook (shared strings, numbers, formatted dates)
// and the same cells, as shown, as an OpenDocument spreadsheet and as CSV; then times, in one
// run, `personnel-import-cli cells` and `read` (all 16 columns staged) on each (with peak
// memory), openpyxl in read-only mode iterating the .xlsx cells, and LibreOffice's headless
// conversion to CSV, and prints the ratios; each figure is the best of three runs. Run on a
// Release build: bench_reader [ROWS [KEEP.xlsx]]
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QProcess>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <vector>
#include <zip.h>

namespace {

// Columns per row. Column kinds repeat every 8, so columns 9 to 16 repeat columns 1 to 8.
const int kColumns = 16;

// Holds one timed run. ok is true only when the program exited normally with status 0. peakKb is
// the child's maximum resident set as wait4 reports it, in kilobytes on Linux.
struct Measure
{
    bool ok = false;
    double seconds = 0;
    long peakKb = 0;
};

// Runs a program with stdout sent to /dev/null and stderr to errPath (or /dev/null); wall time
// and the child's peak RSS.
Measure RunChild(const QStringList &argv, const QString &errPath = QString())
{
    // The child opens the stderr target with truncation, so each run overwrites the messages of
    // the run before.
    const QByteArray err = errPath.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(errPath);
    // The byte arrays are kept in storage so the char pointers in args stay valid. Everything is
    // built before fork, so the child only opens files and execs.
    std::vector<QByteArray> storage;
    std::vector<char *> args;
    for (const QString &a : argv)
        storage.push_back(a.toLocal8Bit());
    for (QByteArray &s : storage)
        args.push_back(s.data());
    args.push_back(nullptr);
    // The clock starts before fork, so the measured time includes process creation and exec.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        const int errFd = open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 1);
        dup2(errFd, 2);
        execvp(args[0], args.data());
        // Reached only if exec fails. Status 127 makes the run count as failed, and _exit skips
        // the parent's destructors in the child.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the resource usage of this one child, not of all children reaped so far.
    wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakKb = usage.ru_maxrss;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// Turns a 1-based index into column letters in bijective base 26. 16 gives P. For 28, 27 % 26 = 1
// gives B, then 27 / 26 = 1 gives A, so AB. Zero gives an empty name.
QByteArray ColumnName(int c)
{
    QByteArray s;
    for (; c > 0; c = (c - 1) / 26)
        s.prepend(char('A' + (c - 1) % 26));
    return s;
}

// libzip reads a source only when the archive is closed, and the QByteArray may be gone by then.
// So the data is copied into a malloc'd buffer that libzip frees itself, which is what the final
// argument 1 requests.
void Add(zip_t *z, const char *name, const QByteArray &data)
{
    auto *copy = static_cast<char *>(malloc(size_t(data.size())));
    memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t *src = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
    zip_file_add(z, name, src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
}

// Builds the whole sheet and shared-string table in memory, then zips them with the minimal
// package parts. Shared strings 0 to 20 are the fixed names, and each row adds one more, so row
// r's key is at index keyBase + r - 1.
bool WriteWorkbook(const QString &path, int rows)
{
    const QStringList last = {"Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов", "Васильев", "Соколов"};
    const QStringList first = {"Иван", "Пётр", "Сергей", "Анна", "Мария", "Ольга", "Дмитрий"};
    const QStringList positions = {"Инженер", "Бухгалтер", "Охранник", "Водитель", "Кладовщик", "Менеджер"};
    QStringList shared = last + first + positions;
    // keyBase is 8 + 7 + 6 = 21, the first index after the fixed names.
    const int keyBase = int(shared.size());
    QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                       "<dimension ref=\"A1:" + ColumnName(kColumns) + QByteArray::number(rows) + "\"/><sheetData>";
    for (int r = 1; r <= rows; ++r) {
        // The row key is r modulo 1000 in three digits, then r in five digits: row 1234 gives
        // 234-01234.
        shared.append(QStringLiteral("%1-%2").arg(r % 1000, 3, 10, QLatin1Char('0')).arg(r, 5, 10, QLatin1Char('0')));
        const QByteArray rn = QByteArray::number(r);
        sheet += "<row r=\"" + rn + "\">";
        for (int c = 1; c <= kColumns; ++c) {
            const QByteArray ref = ColumnName(c) + rn;
            QByteArray attrs = "r=\"" + ref + "\"", value;
            // Kinds 1 to 4 reference shared strings, kinds 5 to 7 carry cellXfs indexes 1 to 3,
            // and kind 0 is a plain number. For row 10: last name index 10 % 8 = 2, first name 8 +
            // 3 = 11, position 15 + 4 = 19, key 21 + 9 = 30.
            switch (c % 8) {
            case 1: attrs += " t=\"s\""; value = QByteArray::number(r % 8); break;
            case 2: attrs += " t=\"s\""; value = QByteArray::number(8 + r % 7); break;
            case 3: attrs += " t=\"s\""; value = QByteArray::number(15 + r % 6); break;
            case 4: attrs += " t=\"s\""; value = QByteArray::number(keyBase + r - 1); break;
            case 5: attrs += " s=\"1\""; value = QByteArray::number(r); break;                  // 00000
            case 6: attrs += " s=\"2\""; value = QByteArray::number(36526 + r % 4000); break;   // dd.mm.yyyy
            case 7: attrs += " s=\"3\""; value = QByteArray::number(40210 + (r % 97) / 4.0); break; // built-in 22
            default: value = QByteArray::number(r * 1.25); break;                               // General
            }
            sheet += "<c " + attrs + "><v>" + value + "</v></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    QByteArray sst = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // The strings are written without XML escaping; none of the fixed names or generated keys
    // contains a character that needs it.
    for (const QString &s : shared)
        sst += "<si><t>" + s.toUtf8() + "</t></si>";
    sst += "</sst>";
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The order of cellXfs matters because the s attributes above index into it: 1 selects numFmt
    // 164, 2 selects 165, 3 selects 22.
    const QByteArray styles =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<styleSheet " + ns +
        "><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"00000\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"dd.mm.yyyy\"/></numFmts>"
        "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
        "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
        "<xf numFmtId=\"22\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>";
    int error = 0;
    // ZIP_TRUNCATE replaces an existing file, which matters when a KEEP path is given.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    Add(z, "[Content_Types].xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>");
    Add(z, "_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    Add(z, "xl/workbook.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook " + ns + " xmlns:r=\"" + rel +
            "\"><sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    Add(z, "xl/_rels/workbook.xml.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    Add(z, "xl/styles.xml", styles);
    Add(z, "xl/sharedStrings.xml", sst);
    Add(z, "xl/worksheets/sheet1.xml", sheet);
    // The archive is written at close, so a failed write shows up only here.
    return zip_close(z) == 0;
}

// The cells as `cells` printed them (tab-separated, nothing here needs its escapes).
QList<QList<QByteArray>> ShownCells(const QString &book)
{
    // Waits with no time limit and reads all output at the end. Empty lines are dropped, so the
    // row count equals the number of non-empty lines.
    QProcess p;
    p.start(QStringLiteral(PI_CLI), {QStringLiteral("cells"), book});
    p.waitForFinished(-1);
    QList<QList<QByteArray>> rows;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            rows.append(line.split('\t'));
    }
    return rows;
}

// "&" is replaced first so the "&" of the later entities is not escaped again: a<b&c becomes
// a&lt;b&amp;c.
QByteArray XmlEscaped(const QByteArray &text)
{
    QByteArray out = text;
    return out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

// Every cell is written as a string holding the text that cells printed, so the .ods holds shown
// values, not numbers. The mimetype entry is added before content.xml.
bool WriteOds(const QString &path, const QList<QList<QByteArray>> &rows)
{
    QByteArray content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
                         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" office:version=\"1.2\">"
                         "<office:body><office:spreadsheet><table:table table:name=\"Лист1\">";
    for (const QList<QByteArray> &row : rows) {
        content += "<table:table-row>";
        for (const QByteArray &cell : row)
            content += "<table:table-cell office:value-type=\"string\"><text:p>" + XmlEscaped(cell) +
                       "</text:p></table:table-cell>";
        content += "</table:table-row>";
    }
    content += "</table:table></office:spreadsheet></office:body></office:document-content>";
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    Add(z, "mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    Add(z, "content.xml", content);
    return zip_close(z) == 0;
}

// Fields are separated by semicolons and lines end in CRLF. A field containing ";" or a quote is
// quoted, with inner quotes doubled: a"b becomes "a""b".
bool WriteCsv(const QString &path, const QList<QList<QByteArray>> &rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const QList<QByteArray> &row : rows) {
        QByteArray line;
        for (int i = 0; i < row.size(); ++i) {
            if (i > 0)
                line += ';';
            line += row[i].contains(';') || row[i].contains('"') ? '"' + QByteArray(row[i]).replace('"', "\"\"") + '"'
                                                                 : row[i];
        }
        f.write(line + "\r\n");
    }
    return true;
}

// Best of three runs: other work on the machine only ever slows a run down.
Measure Best(const std::function<Measure()> &run)
{
    // A failed run is returned at once. Otherwise the fastest run is kept, with the largest peak
    // seen up to and including that run: runs of 1.2 s/80 MB, 1.0 s/82 MB and 1.1 s/85 MB give 1.0
    // s and 82 MB.
    Measure best;
    for (int i = 0; i < 3; ++i) {
        const Measure m = run();
        if (!m.ok)
            return m;
        if (!best.ok || m.seconds < best.seconds)
            best = Measure{true, m.seconds, qMax(best.peakKb, m.peakKb)};
    }
    return best;
}

QString FindPythonWithOpenpyxl()
{
    // The system interpreter is tried before the one on PATH. A candidate counts only if importing
    // openpyxl exits with status 0.
    for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        if (RunChild({candidate, QStringLiteral("-c"), QStringLiteral("import openpyxl")}).ok)
            return candidate;
    }
    return QString();
}

// Labels are padded to 44 characters so the figures line up; the peak is shown in MB, kilobytes
// divided by 1024.
void Print(const char *what, const Measure &m, bool memory)
{
    if (!m.ok) {
        std::printf("%-44s failed\n", what);
        return;
    }
    if (memory)
        std::printf("%-44s %8.2f s   peak %7.1f MB\n", what, m.seconds, m.peakKb / 1024.0);
    else
        std::printf("%-44s %8.2f s\n", what, m.seconds);
}

} // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for a non-number, which writes a sheet with no rows. With a second argument the
    // workbook is kept at that path; otherwise it lives in the temporary directory and is removed
    // with it.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const QString book = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("staff.xlsx"));
    const auto t0 = std::chrono::steady_clock::now();
    if (!WriteWorkbook(book, rows)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(book));
        return 1;
    }
    std::printf("workbook: %d rows x %d columns, %.1f MB, written in %.2f s\n", rows, kColumns,
                QFileInfo(book).size() / 1048576.0,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

    // One stderr file serves all of our runs. Since Best stops at the first failure, after a
    // failure it holds that run's messages.
    const QString errors = dir.filePath(QStringLiteral("cells.err"));
    const Measure ours = Best([&] { return RunChild({QStringLiteral(PI_CLI), QStringLiteral("cells"), book}, errors); });
    Print("personnel-import-cli cells (.xlsx)", ours, true);
    if (!ours.ok) {
        QFile f(errors);
        if (f.open(QIODevice::ReadOnly))
            std::printf("%s\n", f.readAll().constData());
    }
    // `read` stages all 16 columns, as the wizard does on leaving step 2.
    QStringList map;
    // The map reads 1=1,2=2,…,16=16, staging each source column under the same column number.
    for (int c = 1; c <= kColumns; ++c)
        map << QStringLiteral("%1=%1").arg(c);
    const auto readOf = [&](const QString &file) {
        return Best([&] {
            return RunChild({QStringLiteral(PI_CLI), QStringLiteral("read"), file, QStringLiteral("--map"), map.join(QLatin1Char(',')),
                             QStringLiteral("--start-row"), QStringLiteral("1")}, errors);
        });
    };
    const Measure read = readOf(book);
    Print("personnel-import-cli read (.xlsx)", read, true);

    // The same cells as OpenDocument and as CSV (semicolons, UTF-8), as the sheet shows them.
    // Written by a child process: a child forked from a large parent would count the parent's
    // pages in its peak memory.
    const QString ods = dir.filePath(QStringLiteral("staff.ods")), csv = dir.filePath(QStringLiteral("staff.csv"));
    bool copies = false;
    // The child lists the cells and writes both copies in its own memory. _exit skips destructors,
    // so the child does not remove the parent's temporary directory. The copies count only if
    // every row came back.
    if (const pid_t writer = fork(); writer == 0) {
        const auto shown = ShownCells(book);
        _exit(shown.size() == rows && WriteOds(ods, shown) && WriteCsv(csv, shown) ? 0 : 1);
    } else if (writer > 0) {
        int status = 0;
        waitpid(writer, &status, 0);
        // copies stays false when fork itself fails, as well as when the child fails.
        copies = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    Measure odsCells, odsRead, csvCells, csvRead;
    if (copies) {
        std::printf("same cells: .ods %.1f MB, .csv %.1f MB\n", QFileInfo(ods).size() / 1048576.0,
                    QFileInfo(csv).size() / 1048576.0);
        odsCells = Best([&] { return RunChild({QStringLiteral(PI_CLI), QStringLiteral("cells"), ods}, errors); });
        Print("personnel-import-cli cells (.ods)", odsCells, true);
        odsRead = readOf(ods);
        Print("personnel-import-cli read (.ods)", odsRead, true);
        csvCells = Best([&] { return RunChild({QStringLiteral(PI_CLI), QStringLiteral("cells"), csv}, errors); });
        Print("personnel-import-cli cells (.csv)", csvCells, true);
        csvRead = readOf(csv);
        Print("personnel-import-cli read (.csv)", csvRead, true);
    } else {
        std::printf("could not write the .ods and .csv copies\n");
    }

    Measure openpyxl;
    const QString python = FindPythonWithOpenpyxl();
    if (python.isEmpty()) {
        std::printf("%-44s not installed (python3-openpyxl)\n", "openpyxl read-only");
    } else {
        // The script counts every cell and asserts that the total is rows * 16, so a read that
        // stops early fails the run.
        openpyxl = Best([&] { return RunChild({python, QStringLiteral("-c"),
                             QStringLiteral("import sys, openpyxl\n"
                                            "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
                                            "n = 0\n"
                                            "for row in wb.worksheets[0].iter_rows(values_only=True):\n"
                                            "    for v in row:\n"
                                            "        n += 1\n"
                                            "assert n == %1\n")
                                 .arg(qint64(rows) * kColumns),
                             book}); });
        Print("openpyxl read-only, iterating every cell", openpyxl, true);
    }

    Measure office;
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        std::printf("%-44s not installed\n", "LibreOffice conversion to CSV");
    } else {
        // A profile inside the temporary directory keeps these runs separate from any user profile
        // and is removed with the directory.
        const QString profile = QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile"));
        // A first conversion of a tiny file creates the profile, which is not what is measured.
        const QString tiny = dir.filePath(QStringLiteral("tiny.xlsx"));
        WriteWorkbook(tiny, 1);
        RunChild({soffice, profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("csv"),
                  QStringLiteral("--outdir"), dir.path(), tiny});
        office = Best([&] {
            return RunChild({soffice, profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                             QStringLiteral("csv"), QStringLiteral("--outdir"), dir.path(), book});
        });
        // The run counts only if a .csv named after the book appears in the output directory, so
        // staff.xlsx must produce staff.csv.
        office.ok = office.ok && QFileInfo::exists(dir.filePath(QFileInfo(book).completeBaseName() + QStringLiteral(".csv")));
        Print("LibreOffice headless conversion to CSV", office, false);
    }

    // Ratios need a successful run with nonzero time to divide by. A ratio above 1 means the other
    // tool took longer than ours.
    if (ours.ok && ours.seconds > 0) {
        if (openpyxl.ok)
            std::printf("ratio openpyxl / ours:    %6.1fx (goal >= 20x)\n", openpyxl.seconds / ours.seconds);
        if (office.ok)
            std::printf("ratio LibreOffice / ours: %6.1fx (goal >= 10x)\n", office.seconds / ours.seconds);
        std::printf("our peak memory:          %6.1f MB (goal < 300 MB)\n", ours.peakKb / 1024.0);
        // Compares read against cells on the same .xlsx, both in time and in peak memory.
        if (read.ok)
            std::printf("read / cells (.xlsx):     time %4.2fx, peak memory %4.2fx (goal <= 1.5x each)\n",
                        read.seconds / ours.seconds, double(read.peakKb) / double(ours.peakKb));
        if (odsCells.ok && csvCells.ok)
            std::printf("cells time beside .xlsx:  .ods %4.2fx, .csv %4.2fx\n", odsCells.seconds / ours.seconds,
                        csvCells.seconds / ours.seconds);
    }
    // The exit status reflects only our own .xlsx cells run; other failures are printed but do not
    // fail the benchmark.
    return ours.ok ? 0 : 1;
}
