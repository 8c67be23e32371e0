#include "RowBlock.h"

#include "TargetColumns.h"
#include "base/RegionalSettings.h"
#include "db/Database.h"

#include <QDate>
#include <QDateTime>
#include <ctime>

namespace {

// The server allows 256 table references in one statement; a little is kept in reserve.
const int kMaxTableReferences = 250;
// Scheme assignments of one row in one statement; a longer list goes on in further ones.
const int kMaxSchemeSlots = 64;
// Input message size kept well under the server's 64 KB.
const int kMaxMessageBytes = 48000;

int roundUpToPowerOfTwo(int n)
{
    int slotCount = 1;
    while (slotCount < n)
        slotCount *= 2;
    return n == 0 ? 0 : slotCount;
}

// Scheme slots for a row list of n schemes: as many as that up to four, the common lists, then
// powers of two, so that few statements serve every block. Every slot is an input the client
// library describes and sends for each row, used or not.
int schemeSlots(int n)
{
    return n <= 4 ? n : roundUpToPowerOfTwo(qMin(n, kMaxSchemeSlots));
}

// The bits of a row's switch input: which of its parts the block carries out.
enum RowSwitch { InsertPerson = 1, InsertCard = 2, CardNotice = 4 };

// Bytes a value of the FB_USR column takes in the message, as fits() counts them.
int personColumnBytes(const TargetColumns &columns, const QString &name)
{
    const TargetColumns::Column c = columns.column(QStringLiteral("FB_USR"), name);
    return c.kind == TargetColumns::Kind::Text ? c.length + 4 : 10;
}

} // namespace

RowBlockWriter::RowBlockWriter(Database &db, const TargetColumns &columns, bool keyTableHasId)
    : m_db(db), m_columns(columns), m_keyTableHasId(keyTableHasId)
{
    for (const char *column : kUpdatedPersonColumns)
        m_updateBytes += personColumnBytes(columns, QLatin1String(column));
    m_updateBytes += 100;
}

int RowBlockWriter::personBytes(const RowPlan &inserting) const
{
    // Few column lists occur in a run: each is sized once.
    const quint16 named = inserting.person.named;
    for (const auto &known : m_personBytes)
        if (known.first == named)
            return known.second;
    int bytes = 0;
    for (const QString &column : personColumns(named))
        bytes += personColumnBytes(m_columns, column);
    m_personBytes.emplace_back(named, bytes);
    return bytes;
}

// The FB_USR columns after ID a new person's insert names, in statement order.
QStringList RowBlockWriter::personColumns(quint16 named)
{
    QStringList names{QStringLiteral("FNAME"), QStringLiteral("LNAME"), QStringLiteral("SNAME")};
    for (size_t i = 0; i < kUpdatedPersonColumnCount; ++i)
        if (named & (1u << i))
            names << QLatin1String(kUpdatedPersonColumns[i]);
    return names;
}

bool RowBlockWriter::fits(const std::vector<RowPlan> &block, const RowPlan &next) const
{
    if (block.empty())
        return true;
    if (int(block.size()) >= kMaxRows)
        return false;
    // New people of one block share one column list, which every row of the block declares:
    // the first one's stands for all.
    const RowPlan *inserting = nullptr;
    size_t mostSchemes = next.schemes.size();
    bool updating = !next.update.isEmpty();
    for (const RowPlan &plan : block) {
        updating = updating || !plan.update.isEmpty();
        if (plan.insertPerson && !inserting)
            inserting = &plan;
        mostSchemes = qMax(mostSchemes, plan.schemes.size());
    }
    if (next.insertPerson) {
        if (inserting && inserting->person.named != next.person.named)
            return false;
        inserting = &next;
    }
    const int rows = roundUpToPowerOfTwo(int(block.size()) + 1);
    const int slotCount = schemeSlots(int(mostSchemes));
    const int references = rows * ((inserting ? 1 : 0) + 2 * slotCount + 3 + (updating ? 2 : 0));
    const int personBytes = inserting ? this->personBytes(*inserting) : 0;
    const int updateBytes = updating ? m_updateBytes : 0;
    const int message = 16 + rows * (8 * 4 + slotCount * 10 + 200 + personBytes + updateBytes);
    return references <= kMaxTableReferences && message <= kMaxMessageBytes;
}

RowBlockWriter::Encoded RowBlockWriter::encode(std::vector<RowPlan> &block)
{
    Encoded encoded;
    size_t most = 0;
    for (const RowPlan &plan : block)
        most = qMax(most, plan.schemes.size());
    encodeChunk(block, 0, true, encoded);
    for (size_t offset = kMaxSchemeSlots; offset < most; offset += kMaxSchemeSlots)
        encodeChunk(block, offset, false, encoded);
    return encoded;
}

void RowBlockWriter::send(const Encoded &encoded)
{
    for (const auto &statement : encoded.statements)
        statement.first->execute(statement.second);
}

namespace {

// The executable block being composed: its values, and its text (declared inputs and body) only
// when the shape's statement is not prepared yet. Texts are made by callables, called only then.
class Statement
{
public:
    Statement(SqlParams &values, bool withText) : m_values(values), m_withText(withText) {}
    bool withText() const { return m_withText; }
    template <typename Declaration>
    void input(Declaration &&declaration, SqlValue value)
    {
        if (m_withText)
            m_inputs << declaration() + QStringLiteral(" = ?");
        m_values.push_back(std::move(value));
    }
    template <typename Line>
    void add(Line &&line)
    {
        ++m_lines;
        if (m_withText)
            m_body += line() + QLatin1Char('\n');
    }
    bool isEmpty() const { return m_lines == 0; }
    QString text() const
    {
        return QStringLiteral("execute block (") + m_inputs.join(QStringLiteral(", ")) + QStringLiteral(")\nas begin\n")
               + m_body + QStringLiteral("end");
    }

private:
    SqlParams &m_values;
    bool m_withText;
    int m_lines = 0;
    QStringList m_inputs;
    QString m_body;
};

// The person's insert, switched on by its bit of the row's switch; rows that find their person
// bind NULLs.
// columns: those of the insert, as RowBlockWriter::personColumns lists them for `named`; read
// only for the statement's text. The person's values move into the block.
void addPerson(Statement &s, const QString &p, RowPlan &plan, const QStringList &columns, quint16 named)
{
    int c = 0;
    const auto input = [&](SqlValue &value) {
        const int at = c++;
        s.input([&] { return p + columns[at] + QStringLiteral(" type of column FB_USR.") + columns[at]; },
                plan.insertPerson ? std::move(value) : SqlValue());
    };
    for (SqlValue &name : plan.person.names)
        input(name);
    for (size_t i = 0; i < kUpdatedPersonColumnCount; ++i)
        if (named & (1u << i))
            input(plan.person.columns[i]);
    s.add([&] {
        QString names = QStringLiteral("ID"), marks = QStringLiteral(":") + p + QStringLiteral("PID");
        for (const QString &column : columns) {
            names += QLatin1Char(',') + column;
            marks += QStringLiteral(",:") + p + column;
        }
        return QStringLiteral("if (bin_and(:%1F, %4) <> 0) then INSERT INTO FB_USR(%2) VALUES (%3);")
            .arg(p, names, marks)
            .arg(int(InsertPerson));
    });
}

// One slot per scheme, an assignment for this year and the next unless it is made already. A
// person the block itself adds has none yet: the look-up is left out for them (withNew: the
// shape inserts people), and a scheme the row names twice goes once.
void addSchemes(Statement &s, const QString &p, const RowPlan &plan, size_t offset, int slotCount, bool withNew)
{
    const auto repeated = [&](size_t index) {
        for (size_t earlier = offset; earlier < index; ++earlier)
            if (plan.schemes[earlier] == plan.schemes[index])
                return true;
        return false;
    };
    for (int i = 0; i < slotCount; ++i) {
        const size_t index = offset + size_t(i);
        const auto slot = [&] { return p + QStringLiteral("TD%1").arg(i + 1); };
        s.input([&] { return slot() + QStringLiteral(" type of column FB_TDG.TD"); },
                index < plan.schemes.size() && !repeated(index) ? SqlValue(plan.schemes[index]) : SqlValue());
        s.add([&] {
            const QString absent = QStringLiteral("not exists (select USERID from FB_TDG where USERID = :%1PID and TD = "
                                                  ":%2 and GYEAR1 = :P_Y and GYEAR2 = :P_Y1)")
                                       .arg(p, slot());
            return QStringLiteral("if (:%1 is not null and %2) then insert into FB_TDG (USERID,TD,GYEAR1,GRAPH1,GYEAR2) "
                                  "values (:%3PID,:%1,:P_Y,8888,:P_Y1);")
                .arg(slot(),
                     withNew ? QStringLiteral("(bin_and(:%1F, %3) <> 0 or %2)").arg(p, absent).arg(int(InsertPerson))
                             : absent,
                     p);
        });
    }
}

// The card unless stored, known by its UID in a key table without ID.
void addCardByUid(Statement &s, const QString &p)
{
    s.add([&] {
        return QStringLiteral("if (bin_and(:%1F, %2) <> 0 and not exists (select UID from FB_KEY where UID = :%1UID)) "
                              "then INSERT INTO FB_KEY (UID,EXPD,GDATE,GUID,FBLOCK,TIP,INHEX,FLAG1,FLAG2,EXPT,FLAG3,"
                              "FLAG4,ACKY)  VALUES (:%1UID,:%1EXPD,:%1GDATE,:%1PID,0,1,:%1INHEX,255,0,1,:%1FLAG3,1,'');")
            .arg(p)
            .arg(int(InsertCard));
    });
}

// The card unless stored, known by its number, and its change notice, stamped with the block's
// P_NOW.
void addCardById(Statement &s, const QString &p, const RowPlan &plan, bool insert, bool notice)
{
    s.input([&] { return p + QStringLiteral("KID bigint"); },
            (insert || notice) ? SqlValue(plan.card.number) : SqlValue());
    s.add([&] {
        return QStringLiteral("if (bin_and(:%1F, %2) <> 0 and not exists (select ID from FB_KEY where ID = :%1KID)) "
                              "then INSERT INTO FB_KEY (UID,EXPD,GDATE,GUID,FBLOCK,TIP,INHEX,FLAG1,FLAG2,EXPT,FLAG3,"
                              "FLAG4,ACKY,ID)  VALUES (:%1UID,:%1EXPD,:%1GDATE,:%1PID,0,1,:%1INHEX,255,0,1,:%1FLAG3,1,"
                              "'',:%1KID);\n"
                              "if (bin_and(:%1F, %3) <> 0) then insert into fb_upd (type_upd,id_upd,flag_upd,time_upd) "
                              "values(3,:%1KID, 1,:P_NOW);")
            .arg(p)
            .arg(int(InsertCard))
            .arg(int(CardNotice));
    });
}

// A found person's changed columns and their stored card's, each switched on by a bit of the
// row's mask, so that one statement text serves every combination.
void addUpdates(Statement &s, const QString &p, const RowPlan &plan, bool keyTableHasId)
{
    const auto section = [&](const char *table, const char *const *columns, size_t count,
                             const std::vector<std::pair<QString, SqlValue>> &values, const QString &mask,
                             const auto &where) {
        int bits = 0;
        QStringList sets;
        for (size_t i = 0; i < count; ++i) {
            const QLatin1String column(columns[i]);
            SqlValue value;
            for (const auto &change : values)
                if (change.first == column) {
                    value = change.second;
                    bits |= 1 << i;
                }
            const auto input = [&] { return p + QStringLiteral("U_") + column; };
            s.input([&] { return input() + QStringLiteral(" type of column %1.%2").arg(QLatin1String(table), column); },
                    value);
            if (s.withText())
                sets << QStringLiteral("%1 = iif(bin_and(:%2, %3) = 0, %1, :%4)")
                            .arg(column, mask)
                            .arg(1 << i)
                            .arg(input());
        }
        s.input([&] { return mask + QStringLiteral(" integer"); }, bits);
        s.add([&] {
            return QStringLiteral("if (:%1 <> 0) then update %2 set %3 where %4;")
                .arg(mask, QLatin1String(table), sets.join(QStringLiteral(", ")), where());
        });
    };
    const bool text = s.withText();
    section("FB_USR", kUpdatedPersonColumns, std::size(kUpdatedPersonColumns), plan.update.person,
            text ? p + QStringLiteral("UMASK") : QString(), [&] { return QStringLiteral("ID = :%1PID").arg(p); });
    // A key table with ID knows every card the index knows by its number; without ID, by its UID.
    const QString key = !text ? QString() : keyTableHasId ? p + QStringLiteral("UKID") : p + QStringLiteral("UKUID");
    if (keyTableHasId)
        s.input([&] { return key + QStringLiteral(" bigint"); },
                plan.update.card.empty() ? SqlValue() : SqlValue(plan.update.cardId));
    else
        s.input([&] { return key + QStringLiteral(" type of column FB_KEY.UID"); },
                plan.update.card.empty() ? SqlValue() : SqlValue(plan.update.cardUid));
    section("FB_KEY", kUpdatedCardColumns, std::size(kUpdatedCardColumns), plan.update.card,
            text ? p + QStringLiteral("KMASK") : QString(), [&] {
                return keyTableHasId ? QStringLiteral("ID = :%1").arg(key)
                                     : QStringLiteral("UID = :%1 and GUID = :%2PID").arg(key, p);
            });
}

} // namespace

// Everything a block's statement text depends on; blocks alike in it share one statement.
struct RowBlockWriter::Shape
{
    int rows = 0;
    int slotCount = 0;
    bool person = false, card = false, updating = false;
    quint16 named = 0; // the new people's columns
    size_t inputs = 0;
    std::unique_ptr<PreparedStatement> statement;
};

RowBlockWriter::~RowBlockWriter() = default;

void RowBlockWriter::encodeChunk(std::vector<RowPlan> &block, size_t offset, bool firstChunk, Encoded &encoded)
{
    int most = 0;
    bool person = false, card = false, updating = false;
    const RowPlan *inserting = nullptr;
    for (const RowPlan &plan : block) {
        updating = updating || (firstChunk && !plan.update.isEmpty());
        most = qMax(most, int(plan.schemes.size()) - int(offset));
        if (firstChunk && plan.insertPerson) {
            person = true;
            inserting = &plan;
        }
        card = card || (firstChunk && (plan.insertCard || plan.notice));
    }
    const int slotCount = schemeSlots(qMax(most, 0));
    // Rows counted in powers of two, the last ones idle, so that few statements serve every block.
    const int rows = roundUpToPowerOfTwo(int(block.size()));

    readClock();
    Shape *shape = nullptr;
    for (const std::unique_ptr<Shape> &known : m_shapes) {
        if (known->rows != rows || known->slotCount != slotCount || known->person != person || known->card != card
            || known->updating != updating)
            continue;
        if (person && known->named != inserting->person.named)
            continue;
        shape = known.get();
        break;
    }
    const quint16 named = inserting ? inserting->person.named : 0;
    const QStringList columns = shape || !inserting ? QStringList() : personColumns(named);

    SqlParams values;
    if (shape)
        values.reserve(shape->inputs);
    Statement s(values, shape == nullptr);
    if (slotCount > 0) {
        s.input([] { return QStringLiteral("P_Y integer"); }, m_year);
        s.input([] { return QStringLiteral("P_Y1 integer"); }, m_year + 1);
    }
    // One time for every notice of the block: it is read once per block anyway.
    if (card && m_keyTableHasId)
        s.input([] { return QStringLiteral("P_NOW type of column fb_upd.time_upd"); }, m_noticeTime);
    RowPlan idle; // does nothing: every part switched off
    for (int r = 1; r <= rows; ++r) {
        RowPlan &plan = size_t(r) <= block.size() ? block[size_t(r - 1)] : idle;
        const QString p = s.withText() ? QStringLiteral("R%1_").arg(r) : QString();
        s.input([&] { return p + QStringLiteral("PID bigint"); }, plan.personId);
        const bool insert = firstChunk && plan.insertCard;
        const bool notice = firstChunk && plan.notice;
        if (person || card)
            s.input([&] { return p + QStringLiteral("F smallint"); },
                    (person && plan.insertPerson ? int(InsertPerson) : 0) | (insert ? int(InsertCard) : 0)
                        | (notice ? int(CardNotice) : 0));
        if (person)
            addPerson(s, p, plan, columns, named);
        addSchemes(s, p, plan, offset, slotCount, person);
        if (updating)
            addUpdates(s, p, plan, m_keyTableHasId);
        if (!card)
            continue;
        const auto ifInsert = [insert](auto &value) { return insert ? SqlValue(std::move(value)) : SqlValue(); };
        s.input([&] { return p + QStringLiteral("UID type of column FB_KEY.UID"); }, ifInsert(plan.card.uid));
        s.input([&] { return p + QStringLiteral("EXPD type of column FB_KEY.EXPD"); }, ifInsert(plan.card.expiry));
        s.input([&] { return p + QStringLiteral("GDATE type of column FB_KEY.GDATE"); }, ifInsert(plan.card.start));
        s.input([&] { return p + QStringLiteral("INHEX type of column FB_KEY.INHEX"); }, ifInsert(plan.card.hex));
        s.input([&] { return p + QStringLiteral("FLAG3 type of column FB_KEY.FLAG3"); }, ifInsert(plan.card.guest));
        if (m_keyTableHasId)
            addCardById(s, p, plan, insert, notice);
        else
            addCardByUid(s, p);
    }
    if (s.isEmpty())
        return;
    if (!shape) {
        auto made = std::make_unique<Shape>();
        made->rows = rows;
        made->slotCount = slotCount;
        made->person = person;
        made->card = card;
        made->updating = updating;
        made->named = named;
        made->inputs = values.size();
        made->statement = std::make_unique<PreparedStatement>(m_db, s.text());
        shape = made.get();
        m_shapes.push_back(std::move(made));
    }
    encoded.statements.emplace_back(shape->statement.get(), shape->statement->encode(std::move(values)));
}

// Read again only once the second has changed: a block a few hundred microseconds long mostly
// falls within the second of the one before.
void RowBlockWriter::readClock()
{
    const std::time_t second = std::time(nullptr);
    if (second == m_clockSecond)
        return;
    m_clockSecond = second;
    m_year = QDate::currentDate().year();
    m_noticeTime = noticeTime(m_columns);
}

SqlValue noticeTime(const TargetColumns &columns)
{
    // To the second, as the installation's programs write it.
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    if (columns.column(QStringLiteral("FB_UPD"), QStringLiteral("TIME_UPD")).kind == TargetColumns::Kind::Text)
        return RegionalSettings::current().formatDateTime(now);
    return now;
}
