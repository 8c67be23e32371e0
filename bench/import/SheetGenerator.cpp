/*
 * Builds the benchmark's personnel workbook and, in the same pass, the matching rows file for the
 * reference writer. generateBenchSheet draws each person with makePerson from one fixed Sequence
 * and writes that person as a sheet row through Workbook, a thin wrapper over libxlsxwriter that
 * turns its error codes into AppError. It then converts the same person to a BenchRow, with
 * Windows-1251 texts, server day numbers and list indices, and appends it to BenchRowsWriter. Both
 * outputs stream row by row, so neither holds all the people. The workbook is closed before the
 * rows file is finished.
 */
#include "SheetGenerator.h"

#include "BenchRows.h"
#include "base/Cp1251.h"
#include "base/Error.h"
#include "import/Keys.h"

#include <QDate>
#include <QStringList>
#include <xlsxwriter.h>

namespace {

// Indices drawn from Sequence pick entries from these tables; female surnames and patronymics are
// derived from the male forms in makePerson.
const char16_t *const kLastNames[] = {
    u"Иванов",   u"Петров",   u"Сидоров", u"Смирнов",  u"Кузнецов", u"Попов",     u"Васильев", u"Соколов",
    u"Михайлов", u"Новиков",  u"Фёдоров", u"Морозов",  u"Волков",   u"Алексеев",  u"Лебедев",  u"Семёнов",
    u"Егоров",   u"Павлов",   u"Козлов",  u"Степанов", u"Николаев", u"Орлов",     u"Андреев",  u"Макаров",
    u"Никитин",  u"Захаров",  u"Зайцев",  u"Соловьёв", u"Борисов",  u"Яковлев",   u"Григорьев", u"Романов",
    u"Воробьёв", u"Сергеев",  u"Кузьмин", u"Фролов",   u"Александров", u"Дмитриев", u"Королёв", u"Гусев"};
const char16_t *const kFirstMale[] = {u"Иван",    u"Пётр",   u"Сергей", u"Алексей", u"Дмитрий", u"Андрей",
                                      u"Михаил",  u"Николай", u"Владимир", u"Олег",  u"Юрий",    u"Артём",
                                      u"Евгений", u"Виктор", u"Павел",  u"Роман"};
const char16_t *const kFirstFemale[] = {u"Анна",    u"Мария",    u"Елена",  u"Ольга",   u"Наталья", u"Татьяна",
                                        u"Ирина",   u"Светлана", u"Юлия",   u"Екатерина", u"Дарья", u"Ксения",
                                        u"Алёна",   u"Вера",     u"Галина", u"Людмила"};
const char16_t *const kPatronymics[] = {u"Иванович",   u"Петрович",   u"Сергеевич", u"Алексеевич", u"Дмитриевич",
                                        u"Андреевич",  u"Михайлович", u"Николаевич", u"Владимирович", u"Олегович",
                                        u"Юрьевич",    u"Викторович", u"Павлович",  u"Романович",  u"Евгеньевич",
                                        u"Артёмович"};
const char16_t *const kPositions[] = {
    u"Инженер",        u"Ведущий инженер", u"Бухгалтер",   u"Главный бухгалтер", u"Кладовщик",   u"Водитель",
    u"Охранник",       u"Менеджер",        u"Секретарь",   u"Программист",       u"Электрик",    u"Начальник отдела",
    u"Слесарь",        u"Токарь",          u"Оператор",    u"Юрист",             u"Экономист",   u"Диспетчер",
    u"Уборщица",       u"Курьер",          u"Техник",      u"Мастер участка",    u"Контролёр",   u"Лаборант",
    u"Сварщик",        u"Монтажник",       u"Аналитик",    u"Администратор",     u"Грузчик",     u"Повар"};
const char16_t *const kDepartments[] = {u"Бухгалтерия",       u"Склад",             u"Служба безопасности",
                                        u"Отдел продаж",      u"ИТ-отдел",          u"Транспортный цех",
                                        u"Администрация",     u"Энергослужба",      u"Цех №1",
                                        u"Цех №2",            u"Цех №3",            u"Лаборатория",
                                        u"Отдел кадров",      u"Юридический отдел", u"Столовая",
                                        u"Отдел снабжения",   u"Ремонтная служба",  u"Диспетчерская"};
// The first eight are in the benchmark's database, the rest are not.
const char16_t *const kSchemes[] = {u"Общий",       u"Склад",     u"Офис",     u"Администрация", u"Парковка",
                                    u"Серверная",   u"Бухгалтерия", u"Проходная", u"Бассейн",     u"Крыша"};
// Only indices below this count go into BenchRow::schemes and into the scheme list of the rows
// file; the last two schemes appear only in the sheet's text.
const int kKnownSchemes = 8;

// Gives an array's element count as an int, at compile time, for use as a bound to Sequence::next.
template <typename T, size_t N>
constexpr int countOf(T (&)[N])
{
    return int(N);
}

// A fixed sequence, so that every run writes the same sheet.
class Sequence
{
public:
    // Each call advances the 64-bit state once and reduces its high bits modulo bound, so next(6)
    // gives 0 to 5; bound must not be zero.
    quint32 next(quint32 bound)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32((m_state >> 33) % bound);
    }

private:
    // Every value depends on how many draws came before it, so adding or reordering a draw in
    // makePerson changes every later person.
    quint64 m_state = 20261213;
};

// Holds values as the sheet shows them; knownSchemes holds only indices below kKnownSchemes, while
// the schemes text can also name others.
struct Person
{
    QString lastName, firstName, patronymic, key, schemes;
    int position = 0, department = 0; // indices into the lists
    QString properties[4];
    int personnelNumber = 0, guest = 0, balance = 0;
    QDate expiry, start;
    std::vector<qint32> knownSchemes;
};

Person makePerson(int i, Sequence &random)
{
    Person p;
    // About 45 draws in 100 make a woman.
    const bool female = random.next(100) < 45;
    QString last = QString::fromUtf16(kLastNames[random.next(countOf(kLastNames))]);
    QString patronymic = QString::fromUtf16(kPatronymics[random.next(countOf(kPatronymics))]);
    if (female) {
        last += QStringLiteral("а");
        // "Иванович" loses its last two letters and gains "на", giving "Ивановна"; the surname
        // gains "а", so "Иванов" becomes "Иванова".
        patronymic = patronymic.left(patronymic.size() - 2) + QStringLiteral("на");
        p.firstName = QString::fromUtf16(kFirstFemale[random.next(countOf(kFirstFemale))]);
    } else {
        p.firstName = QString::fromUtf16(kFirstMale[random.next(countOf(kFirstMale))]);
    }
    p.lastName = last;
    p.patronymic = patronymic;
    // Person 0 gets 100, which the sheet shows as 000100 through the leading-zeros format.
    p.personnelNumber = 100 + i;
    p.position = int(random.next(countOf(kPositions)));
    p.department = int(random.next(countOf(kDepartments)));
    p.properties[0] = QStringLiteral("Корпус %1").arg(1 + random.next(6));
    p.properties[1] = QStringLiteral("Этаж %1, каб. %2").arg(1 + random.next(9)).arg(100 + random.next(40));
    // The number comes from i's digits: for i = 123456 it is 100 + 12 = 112, then 34, then 56,
    // giving "+7 (495) 112-34-56".
    p.properties[2] = QStringLiteral("+7 (495) %1-%2-%3")
                          .arg(100 + i / 10000 % 900)
                          .arg(i / 100 % 100, 2, 10, QLatin1Char('0'))
                          .arg(i % 100, 2, 10, QLatin1Char('0'));
    // Every seventh person gets the car pass, and every 25th (i = 0, 25, 50 …) is a guest.
    p.properties[3] = i % 7 == 0 ? QStringLiteral("Пропуск на автомобиль") : QStringLiteral("Без ограничений");
    p.guest = i % 25 == 0 ? 1 : 0;
    // Distinct for every i below 255 * 65536: 7919 is prime to that modulus.
    const quint64 card = (quint64(i) * 7919 + 12345) % (255ULL * 65536);
    // The upper part is padded to three digits and the lower part to five: i = 0 gives card 12345
    // and the key "001-12345".
    p.key = QStringLiteral("%1-%2").arg(card / 65536 + 1, 3, 10, QLatin1Char('0')).arg(card % 65536, 5, 10, QLatin1Char('0'));
    // The start falls within 600 days of a fixed day, and the expiry is one to three years after
    // it.
    p.start = QDate(2025, 1, 9).addDays(random.next(600));
    p.expiry = p.start.addYears(1 + int(random.next(3)));
    QStringList names;
    const int count = 1 + int(random.next(3));
    // Repeated draws are skipped, so one to three draws give one to three distinct schemes; a
    // skipped draw still moves the sequence on.
    for (int k = 0; k < count; ++k) {
        const qint32 scheme = qint32(random.next(kKnownSchemes));
        if (std::find(p.knownSchemes.begin(), p.knownSchemes.end(), scheme) != p.knownSchemes.end())
            continue;
        p.knownSchemes.push_back(scheme);
        names << QString::fromUtf16(kSchemes[scheme]);
    }
    // People 4, 13, 22 … get one of the two schemes outside the database in their text only;
    // knownSchemes is left as it is.
    if (i % 9 == 4)
        names << QString::fromUtf16(kSchemes[kKnownSchemes + random.next(2)]);
    p.schemes = names.join(QStringLiteral(", "));
    // The balance is a multiple of 50, from 50 to 10000.
    p.balance = 50 * int(1 + random.next(200));
    return p;
}

// Days since 17 November 1858, as the server stores a date.
qint32 serverDate(const QDate &date)
{
    // The day after the base day gives 1, so later dates are positive.
    return qint32(QDate(1858, 11, 17).daysTo(date));
}

QByteArray win1251(const QString &text)
{
    return Cp1251::encodeOrThrow(text);
}

class Workbook
{
public:
    // The formats are created once and shared by every cell that uses them: "000000" pads a number
    // to six digits, and dates are shown day first.
    explicit Workbook(const QString &path) : m_path(path)
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE; // rows go out in order, the sheet is never held whole
        m_workbook = workbook_new_opt(path.toUtf8().constData(), &options);
        if (!m_workbook)
            throw AppError(QStringLiteral("Не удалось создать книгу «%1»").arg(path));
        m_sheet = workbook_add_worksheet(m_workbook, "Сотрудники");
        m_leadingZeros = workbook_add_format(m_workbook);
        format_set_num_format(m_leadingZeros, "000000");
        m_date = workbook_add_format(m_workbook);
        format_set_num_format(m_date, "dd.mm.yyyy");
    }
    // The destructor closes only a workbook that close has not taken, so an exception partway
    // through still writes what was added.
    ~Workbook()
    {
        if (m_workbook)
            workbook_close(m_workbook);
    }
    void text(int row, int column, const QString &value)
    {
        // libxlsxwriter takes UTF-8, so the Cyrillic texts are converted here; any failing cell
        // throws through check.
        check(worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column), value.toUtf8().constData(), nullptr));
    }
    void number(int row, int column, double value, lxw_format *format = nullptr)
    {
        check(worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(column), value, format));
    }
    void date(int row, int column, const QDate &value)
    {
        // A date cell carries no time of day, so the clock fields are zero.
        lxw_datetime when{value.year(), value.month(), value.day(), 0, 0, 0};
        check(worksheet_write_datetime(m_sheet, lxw_row_t(row), lxw_col_t(column), &when, m_date));
    }
    lxw_format *leadingZeros() const { return m_leadingZeros; }
    void close()
    {
        // m_workbook is cleared before the close call, so the destructor never closes it a second
        // time, even when this close fails and throws.
        lxw_workbook *workbook = m_workbook;
        m_workbook = nullptr;
        const lxw_error error = workbook_close(workbook);
        if (error != LXW_NO_ERROR)
            throw AppError(QStringLiteral("Не удалось записать книгу «%1»: %2").arg(m_path, QString::fromUtf8(lxw_strerror(error))));
    }

private:
    void check(lxw_error error)
    {
        if (error != LXW_NO_ERROR)
            throw AppError(QStringLiteral("Не удалось записать ячейку книги «%1»: %2").arg(m_path, QString::fromUtf8(lxw_strerror(error))));
    }
    QString m_path;
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_leadingZeros = nullptr;
    lxw_format *m_date = nullptr;
};

// The names are kept in table order, so an index in a BenchRow names the same entry the sheet
// shows.
std::vector<QByteArray> encodedList(const char16_t *const *names, int count)
{
    std::vector<QByteArray> list;
    for (int i = 0; i < count; ++i)
        list.push_back(win1251(QString::fromUtf16(names[i])));
    return list;
}

} // namespace

QString benchSheetMap()
{
    // Maps each column to the attribute of the same number, giving "1=1,2=2,…,16=16".
    QStringList pairs;
    for (int column = 1; column <= 16; ++column)
        pairs << QStringLiteral("%1=%1").arg(column);
    return pairs.join(QLatin1Char(','));
}

void generateBenchSheet(int people, const QString &xlsxPath, const QString &rowsPath)
{
    Workbook book(xlsxPath);
    const QStringList headings{QStringLiteral("Фамилия"),   QStringLiteral("Имя"),          QStringLiteral("Отчество"),
                               QStringLiteral("Табельный номер"), QStringLiteral("Должность"), QStringLiteral("Подразделение"),
                               QStringLiteral("Доп. 1"),     QStringLiteral("Доп. 2"),       QStringLiteral("Доп. 3"),
                               QStringLiteral("Доп. 4"),     QStringLiteral("Гость"),        QStringLiteral("Ключ"),
                               QStringLiteral("Срок действия"), QStringLiteral("Дата начала"), QStringLiteral("Схемы доступа"),
                               QStringLiteral("Баланс")};
    // Row 0 holds the headings, so person i goes to row i + 1; the error below reports it 1-based
    // as r + 1.
    for (int c = 0; c < headings.size(); ++c)
        book.text(0, c, headings[c]);

    BenchNames names;
    names.positions = encodedList(kPositions, countOf(kPositions));
    names.departments = encodedList(kDepartments, countOf(kDepartments));
    // Only the schemes the database has are listed, matching the indices kept in knownSchemes.
    names.schemes = encodedList(kSchemes, kKnownSchemes);
    // The writer is told the count in advance, and finish throws if the loop appends a different
    // number of rows.
    BenchRowsWriter rows(rowsPath, names, people);
    Sequence random;
    for (int i = 0; i < people; ++i) {
        const Person p = makePerson(i, random);
        const int r = i + 1;
        book.text(r, 0, p.lastName);
        book.text(r, 1, p.firstName);
        book.text(r, 2, p.patronymic);
        book.number(r, 3, p.personnelNumber, book.leadingZeros());
        book.text(r, 4, QString::fromUtf16(kPositions[p.position]));
        book.text(r, 5, QString::fromUtf16(kDepartments[p.department]));
        for (int k = 0; k < 4; ++k)
            book.text(r, 6 + k, p.properties[k]);
        book.number(r, 10, p.guest);
        book.text(r, 11, p.key);
        book.date(r, 12, p.expiry);
        book.date(r, 13, p.start);
        book.text(r, 14, p.schemes);
        book.number(r, 15, p.balance);

        // The dashed key is parsed into the forms the database stores; its uid, hex and decimal
        // forms fill the row's card fields.
        const KeyForms key = deriveKeyForms(p.key);
        if (!key.ok)
            throw AppError(QStringLiteral("Ключ «%1» строки %2 не разобран: %3").arg(p.key).arg(r + 1).arg(key.error));
        BenchRow row;
        row.lastName = win1251(p.lastName);
        row.firstName = win1251(p.firstName);
        row.patronymic = win1251(p.patronymic);
        // The sheet holds a number, but the row holds the padded text the cell displays, so 100
        // becomes "000100".
        row.personnelNumber = QByteArray::number(p.personnelNumber).rightJustified(6, '0');
        for (int k = 0; k < 4; ++k)
            row.properties[k] = win1251(p.properties[k]);
        row.balance = QByteArray::number(p.balance);
        row.uid = win1251(key.uid);
        row.hex = win1251(key.hex);
        row.cardNumber = key.dec.toLongLong();
        row.guest = p.guest;
        row.position = p.position;
        row.department = p.department;
        row.expiry = serverDate(p.expiry);
        row.start = serverDate(p.start);
        row.schemes = p.knownSchemes;
        rows.append(row);
    }
    // Both writers throw on failure, and the workbook is closed first, so a failed workbook leaves
    // the rows file unfinished.
    book.close();
    rows.finish();
}
