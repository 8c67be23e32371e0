// The reference the import is measured against: the same people, converted and handed over
// by the benchmark (a file of rows), written with the import's own existence checks in
// executable blocks of eight people, prepared once, one commit.
// Usage: bench_import_reference ROWS DATABASE
//   Connection as the programs take it (settings file, PERSONNEL_IMPORT_DB_* variables).
// Each row: the person found by card and names, else (the card held by someone else) by names,
// else inserted; each scheme assigned unless it is; the card inserted unless stored; the change
// notice. Positions and departments are looked up, and inserted when absent, once per name.
#include "BenchRows.h"
#include "base/Error.h"
#include "db/Database.h"
#include "db/FirebirdClient.h"
#include "import/Identifiers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using namespace Firebird;
using FirebirdClient::Status;

namespace {

// Rows per execution of the block. The generated text, the input indexes and the padding of the
// last block all follow from it, so the prepared statement has kBlockRows * InputsPerRow +
// BlockInputs inputs, 8 * 23 + 3 = 187 with these values.
const int kBlockRows = 8;
// Scheme inputs per row (TD1 to TD4); writeRows rejects a row with more schemes instead of
// splitting it.
const int kSchemeSlots = 4;
// One row's inputs, in declaration order.
enum Input { On, NewId, LastName, FirstName, Patronymic, Guest, Position, Department, PersonnelNumber, Property1,
             Property2, Property3, Property4, Balance, Uid, Expiry, Start, Hex, CardNumber, Scheme1,
             // InputsPerRow counts the scheme slots too: Scheme1 is 19, so 19 + 4 = 23.
             InputsPerRow = Scheme1 + kSchemeSlots };
// Must list the same 23 inputs as Input, in the same order, because an enum value is the
// parameter's offset within its row: row 3's Uid is input 2 * 23 + 14 = 60.
const char *const kDeclarations[InputsPerRow] = {
    "ON smallint",        "PID bigint",
    "LN type of column FB_USR.LNAME", "FN type of column FB_USR.FNAME", "SN type of column FB_USR.SNAME",
    "GUEST type of column FB_USR.GUEST", "DOLZ bigint", "PODR bigint", "TABNUM type of column FB_USR.TABNUM",
    "DOP1 type of column FB_USR.DOP1", "DOP2 type of column FB_USR.DOP2", "DOP3 type of column FB_USR.DOP3",
    "DOP4 type of column FB_USR.DOP4", "BAL type of column FB_USR.BALANCE", "UID type of column FB_KEY.UID",
    "EXPD type of column FB_KEY.EXPD", "GDATE type of column FB_KEY.GDATE", "INHEX type of column FB_KEY.INHEX",
    "KID bigint",         "TD1 bigint", "TD2 bigint", "TD3 bigint", "TD4 bigint"};
// Inputs of the whole block, after the rows'.
enum BlockInput { Year, NextYear, Now, BlockInputs };

// Builds one EXECUTE BLOCK holding kBlockRows copies of the per-row logic. Parameters are declared
// row by row and then the three block inputs, so the positional order of the ? marks matches the
// indexes writeRows uses.
QByteArray blockText()
{
    QByteArray inputs, variables, body;
    for (int r = 1; r <= kBlockRows; ++r) {
        // The row prefix runs from R1_ to R8_. Every "R_" in the template is replaced by it at the
        // end, so the template must not contain that sequence anywhere except in its own names.
        const QByteArray p = "R" + QByteArray::number(r) + "_";
        for (const char *declaration : kDeclarations)
            inputs += p + declaration + " = ?, ";
        // Each row needs its own ID variable because all eight rows run inside the same block.
        variables += "declare variable " + p + "ID bigint;\n";
        // A slot with ON 0 is skipped. Otherwise the person is the holder of card KID if the three
        // names match. If not, and the card exists under someone else, it is the first person with
        // these names. Failing both, a new person is inserted with the id passed in PID.
        QByteArray row =
            "if (:R_ON = 1) then begin\n"
            "  R_ID = null;\n"
            "  select first 1 u.ID from FB_KEY k join FB_USR u on u.ID = k.GUID where k.ID = :R_KID and u.LNAME = :R_LN"
            " and u.FNAME = :R_FN and u.SNAME = :R_SN into :R_ID;\n"
            "  if (R_ID is null and exists (select ID from FB_KEY where ID = :R_KID)) then\n"
            "    select first 1 ID from FB_USR where LNAME = :R_LN and FNAME = :R_FN and SNAME = :R_SN into :R_ID;\n"
            "  if (R_ID is null) then begin\n"
            "    R_ID = :R_PID;\n"
            "    INSERT INTO FB_USR(ID,FNAME,LNAME,SNAME,GUEST,DOLZ,PODR,TABNUM,DOP1,DOP2,DOP3,DOP4,BALANCE) VALUES "
            "(:R_ID,:R_FN,:R_LN,:R_SN,:R_GUEST,:R_DOLZ,:R_PODR,:R_TABNUM,:R_DOP1,:R_DOP2,:R_DOP3,:R_DOP4,:R_BAL);\n"
            "  end\n";
        // One guarded insert per scheme slot, with "#" replaced by the slot number, so slot 2
        // reads TD2. A NULL slot inserts nothing, and an existing assignment for the same user,
        // scheme and pair of years is not repeated.
        for (int s = 1; s <= kSchemeSlots; ++s)
            row += QByteArray("  if (:R_TD# is not null and not exists (select USERID from FB_TDG where USERID = :R_ID "
                              "and TD = :R_TD# and GYEAR1 = :P_Y and GYEAR2 = :P_Y1)) then insert into FB_TDG "
                              "(USERID,TD,GYEAR1,GRAPH1,GYEAR2) values (:R_ID,:R_TD#,:P_Y,8888,:P_Y1);\n")
                       .replace("#", QByteArray::number(s));
        // The card is inserted only when its id is not stored yet, and it is bound to the person
        // chosen above. The change notice is inserted for every row that is on, whether or not the
        // card is new.
        row += "  if (not exists (select ID from FB_KEY where ID = :R_KID)) then INSERT INTO FB_KEY (UID,EXPD,GDATE,"
               "GUID,FBLOCK,TIP,INHEX,FLAG1,FLAG2,EXPT,FLAG3,FLAG4,ACKY,ID)  VALUES (:R_UID,:R_EXPD,:R_GDATE,:R_ID,0,1,"
               ":R_INHEX,255,0,1,:R_GUEST,1,'',:R_KID);\n"
               "  insert into fb_upd (type_upd,id_upd,flag_upd,time_upd) values(3,:R_KID, 1,:P_NOW);\n"
               "end\n";
        body += row.replace("R_", p);
    }
    // The three block inputs come after all the rows' inputs, which is why Year sits at index
    // kBlockRows * InputsPerRow, that is 184.
    return "execute block (" + inputs + "P_Y integer = ?, P_Y1 integer = ?, P_NOW timestamp = ?)\nas\n" + variables
           + "begin\n" + body + "end";
}

// Where each input of a prepared statement lies in its message, read once.
class MessageLayout
{
public:
    // Reads the type, length, offset and null-indicator offset of every input once. The low bit of
    // a Firebird type only marks it nullable, so it is masked off for the type comparisons in the
    // setters.
    MessageLayout(IMessageMetadata *meta, Status &st)
    {
        const unsigned n = meta->getCount(&st);
        for (unsigned i = 0; i < n; ++i)
            m_fields.push_back({meta->getType(&st, i) & ~1u, meta->getLength(&st, i), meta->getOffset(&st, i),
                                meta->getNullOffset(&st, i)});
        // The buffer is kept in 64-bit words so the message is 8-byte aligned, with the length
        // rounded up: 13 bytes give 2 words.
        m_buffer.assign((meta->getMessageLength(&st) + 7) / 8, 0);
    }
    unsigned char *data() { return reinterpret_cast<unsigned char *>(m_buffer.data()); }
    // A null indicator of -1 marks the input NULL; the value bytes are left as they were.
    void setNull(int i) { *reinterpret_cast<short *>(data() + m_fields[size_t(i)].nullOffset) = -1; }
    // Writes the value in the width the statement declared. SQL_LONG and SQL_SHORT take the low
    // bits through a narrowing cast, so the caller must keep values within that width.
    void setInteger(int i, qint64 value)
    {
        const Field &f = present(i);
        if (f.type == SQL_INT64)
            std::memcpy(data() + f.offset, &value, 8);
        else if (f.type == SQL_LONG) {
            const qint32 v = qint32(value);
            std::memcpy(data() + f.offset, &v, 4);
        } else if (f.type == SQL_SHORT) {
            const qint16 v = qint16(value);
            std::memcpy(data() + f.offset, &v, 2);
        } else
            throw AppError(QStringLiteral("Параметр %1: ожидалось целое, тип %2").arg(i).arg(f.type));
    }
    // The day is stored as given, already in Firebird's day count; no conversion is done here.
    void setDate(int i, qint32 day)
    {
        const Field &f = present(i);
        if (f.type != SQL_TYPE_DATE)
            throw AppError(QStringLiteral("Параметр %1: ожидалась дата, тип %2").arg(i).arg(f.type));
        std::memcpy(data() + f.offset, &day, 4);
    }
    // Day and time are written as two consecutive 32-bit words, date first.
    void setTimestamp(int i, qint32 day, quint32 time)
    {
        const Field &f = present(i);
        if (f.type != SQL_TIMESTAMP)
            throw AppError(QStringLiteral("Параметр %1: ожидалась отметка времени, тип %2").arg(i).arg(f.type));
        std::memcpy(data() + f.offset, &day, 4);
        std::memcpy(data() + f.offset + 4, &time, 4);
    }
    // Copies raw bytes with no character-set conversion. Text longer than the field's length is an
    // error, not a truncation.
    void setText(int i, const QByteArray &text)
    {
        const Field &f = present(i);
        if (unsigned(text.size()) > f.length)
            throw AppError(QStringLiteral("Параметр %1: текст длиннее %2 байт").arg(i).arg(f.length));
        unsigned char *at = data() + f.offset;
        // Varchar layout: a 2-byte length prefix followed by the bytes.
        if (f.type == SQL_VARYING) {
            const unsigned short n = (unsigned short)text.size();
            std::memcpy(at, &n, 2);
            std::memcpy(at + 2, text.constData(), n);
        } else if (f.type == SQL_TEXT) {
            // Fixed char is padded with spaces to the full length, so "AB" in a char(5) becomes
            // "AB   ".
            std::memcpy(at, text.constData(), size_t(text.size()));
            std::memset(at + text.size(), ' ', f.length - unsigned(text.size()));
        } else
            throw AppError(QStringLiteral("Параметр %1: ожидался текст, тип %2").arg(i).arg(f.type));
    }

private:
    struct Field
    {
        unsigned type, length, offset, nullOffset;
    };
    // Clears the null indicator before returning the field, so every setter also marks its input
    // as present. setNull is the only way back to NULL.
    const Field &present(int i)
    {
        const Field &f = m_fields[size_t(i)];
        *reinterpret_cast<short *>(data() + f.nullOffset) = 0;
        return f;
    }
    std::vector<Field> m_fields;
    // The message persists between executions, so any input not rewritten keeps its last value.
    std::vector<quint64> m_buffer;
};

// A prepared statement with its input layout.
struct Prepared
{
    // Prepares in SQL dialect 3. Members are initialized in declaration order and each one uses
    // the one before it, so statement, inputMeta and input must stay in this order.
    Prepared(IAttachment *att, ITransaction *tra, const char *sql, Status &st)
        : statement(att->prepare(&st, tra, 0, sql, 3, 0)), inputMeta(statement->getInputMetadata(&st)),
          input(inputMeta, st)
    {
    }
    // Frees with a Status of its own, since no caller status can be passed to a destructor.
    ~Prepared()
    {
        Status st(FirebirdClient::master());
        inputMeta->release();
        statement->free(&st);
    }
    // Executes with the current contents of input and no output message.
    void execute(ITransaction *tra, Status &st) { statement->execute(&st, tra, inputMeta, input.data(), nullptr, nullptr); }
    IStatement *statement;
    IMessageMetadata *inputMeta;
    MessageLayout input;
};

// One BIGINT from a statement that returns one row of one column, or none.
std::optional<qint64> selectId(ITransaction *tra, Prepared &query, Status &st)
{
    // Fetches only the first row and copies column 0 as 8 bytes, so the query must return a
    // BIGINT. No row, or a NULL value, gives an empty result.
    IMessageMetadata *out = query.statement->getOutputMetadata(&st);
    std::vector<quint64> buffer((out->getMessageLength(&st) + 7) / 8);
    unsigned char *data = reinterpret_cast<unsigned char *>(buffer.data());
    IResultSet *rows = query.statement->openCursor(&st, tra, query.inputMeta, query.input.data(), out, 0);
    std::optional<qint64> id;
    if (rows->fetchNext(&st, data) == IStatus::RESULT_OK
        && *reinterpret_cast<short *>(data + out->getNullOffset(&st, 0)) == 0) {
        qint64 value = 0;
        std::memcpy(&value, data + out->getOffset(&st, 0), 8);
        id = value;
    }
    rows->close(&st);
    out->release();
    return id;
}

// max() over an empty table returns NULL, which becomes 0 here.
qint64 selectMax(IAttachment *att, ITransaction *tra, const char *sql, Status &st)
{
    Prepared query(att, tra, sql, st);
    return selectId(tra, query, st).value_or(0);
}

// Ids of names, each looked up once and inserted when absent.
std::vector<qint64> dictionary(IAttachment *att, ITransaction *tra, const std::vector<QByteArray> &names,
                               const char *lookupSql, const char *insertSql, qint64 *nextId, Status &st)
{
    // The returned ids line up with names by index, so rows can refer to a name by its position. A
    // name that is not found and not inserted (insertSql null) maps to -1.
    Prepared lookup(att, tra, lookupSql, st);
    std::unique_ptr<Prepared> insert(insertSql ? new Prepared(att, tra, insertSql, st) : nullptr);
    std::vector<qint64> ids;
    for (const QByteArray &name : names) {
        lookup.input.setText(0, name);
        std::optional<qint64> id = selectId(tra, lookup, st);
        if (!id && insert) {
            // A new id is the next value of the shared counter (500 becomes 501), so it stays
            // above every id read or handed out before.
            id = ++*nextId;
            insert->input.setInteger(0, *id);
            insert->input.setText(1, name);
            insert->execute(tra, st);
        }
        ids.push_back(id.value_or(-1));
    }
    return ids;
}

void writeRows(BenchRowsReader &data, const QString &database)
{
    // Connects with the settings file's user, password and host. The file name goes as UTF-8, text
    // data as WIN1251, and the dialect is 3.
    IMaster *master = FirebirdClient::master();
    Status st(master);
    const ConnectionSettings s = ConnectionSettings::load();
    IXpbBuilder *dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertTag(&st, isc_dpb_utf8_filename);
    dpb->insertString(&st, isc_dpb_user_name, s.user.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_password, s.password.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1251");
    dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
    // The target is host:database, the form of a Firebird connection string.
    const QByteArray target = (s.host + QLatin1Char(':') + database).toUtf8();
    IAttachment *att = master->getDispatcher()->attachDatabase(&st, target.constData(), dpb->getBufferLength(&st),
                                                               dpb->getBuffer(&st));
    dpb->dispose();
    IXpbBuilder *tpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
    // A single read-committed, record-version, no-wait write transaction carries all the work up
    // to the one commit.
    for (int tag : {isc_tpb_write, isc_tpb_nowait, isc_tpb_read_committed, isc_tpb_rec_version})
        tpb->insertTag(&st, tag);
    ITransaction *tra = att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    tpb->dispose();

    // New ids as the import makes them: from the clock, above every id the tables hold.
    qint64 nextId = identifierFor(QDateTime::currentDateTime());
    // qMax keeps the larger value: if the clock gives 1000 and the largest FB_USR id is 1200,
    // nextId becomes 1200 and the first new id is 1201.
    for (const char *sql : {"select max(id) m from FB_DOL", "select max(id) m from FB_POD", "select max(ID) m from FB_USR"})
        nextId = qMax(nextId, selectMax(att, tra, sql, st));
    // The dictionaries are resolved before the block is prepared, because rows carry indexes into
    // these lists.
    const std::vector<qint64> positions = dictionary(att, tra, data.names().positions, "select id from FB_DOL where name = ?",
                                                     "insert into FB_DOL (id,name) values (?,?)", &nextId, st);
    const std::vector<qint64> departments =
        dictionary(att, tra, data.names().departments, "select id from FB_POD where name = ?",
                   "insert into FB_POD (id,PARENT,name) values (?,1001,?)", &nextId, st);
    // Schemes are only looked up. With no insert statement, an unknown name maps to -1.
    const std::vector<qint64> schemes =
        dictionary(att, tra, data.names().schemes, "select id from FB_ODO where name = ?", nullptr, &nextId, st);

    {
        const QByteArray sql = blockText();
        Prepared block(att, tra, sql.constData(), st);
        MessageLayout &in = block.input;
        const QDateTime now = QDateTime::currentDateTime();
        // The block inputs follow the 8 * 23 = 184 row inputs. They are set once and stay in the
        // buffer for every execution.
        const int base = kBlockRows * InputsPerRow;
        in.setInteger(base + Year, now.date().year());
        in.setInteger(base + NextYear, now.date().year() + 1);
        // Firebird dates count days from 17 November 1858, and times count units of 1/10000 s. The
        // time is cut to whole seconds: 14:30:05.750 gives 52205 * 10000 = 522050000.
        in.setTimestamp(base + Now, qint32(QDate(1858, 11, 17).daysTo(now.date())),
                        quint32(now.time().msecsSinceStartOfDay() / 1000 * 10000));
        BenchRow row;
        // Each pass fills up to eight slots and executes once. Once next() has returned false,
        // more stays false and next() is not called again; the remaining slots get ON 0 and all
        // other inputs NULL. With 19 rows the blocks carry 8, 8 and 3 rows. With 16 rows a third
        // pass fills nothing and breaks before executing.
        for (bool more = true; more;) {
            int filled = 0;
            for (int r = 0; r < kBlockRows; ++r) {
                const int at = r * InputsPerRow;
                if (!(more = more && data.next(row))) {
                    in.setInteger(at + On, 0);
                    for (int i = 1; i < InputsPerRow; ++i)
                        in.setNull(at + i);
                    continue;
                }
                ++filled;
                // Every one of the row's 23 inputs is set below, so nothing carries over from the
                // row this slot held in the previous block.
                in.setInteger(at + On, 1);
                // A fresh id is drawn for every row, whether or not the block inserts a person
                // with it.
                in.setInteger(at + NewId, ++nextId);
                in.setText(at + LastName, row.lastName);
                in.setText(at + FirstName, row.firstName);
                in.setText(at + Patronymic, row.patronymic);
                in.setInteger(at + Guest, row.guest);
                // A negative index means no position, which is sent as NULL; the same holds for
                // the department below.
                if (row.position >= 0)
                    in.setInteger(at + Position, positions[size_t(row.position)]);
                else
                    in.setNull(at + Position);
                if (row.department >= 0)
                    in.setInteger(at + Department, departments[size_t(row.department)]);
                else
                    in.setNull(at + Department);
                in.setText(at + PersonnelNumber, row.personnelNumber);
                for (int k = 0; k < 4; ++k)
                    in.setText(at + Property1 + k, row.properties[k]);
                in.setText(at + Balance, row.balance);
                in.setText(at + Uid, row.uid);
                in.setDate(at + Expiry, row.expiry);
                in.setDate(at + Start, row.start);
                in.setText(at + Hex, row.hex);
                in.setInteger(at + CardNumber, row.cardNumber);
                // A row with more than four schemes cannot fit the slots and stops the whole run
                // before commit.
                if (row.schemes.size() > size_t(kSchemeSlots))
                    throw AppError(QStringLiteral("Строка с %1 схемами: блок держит не больше %2")
                                       .arg(row.schemes.size())
                                       .arg(kSchemeSlots));
                // Unused slots are set NULL, which overwrites the values left from the previous
                // block.
                for (int k = 0; k < kSchemeSlots; ++k) {
                    if (size_t(k) < row.schemes.size())
                        in.setInteger(at + Scheme1 + k, schemes[size_t(row.schemes[size_t(k)])]);
                    else
                        in.setNull(at + Scheme1 + k);
                }
            }
            if (filled == 0)
                break;
            block.execute(tra, st);
        }
    }
    // The card history, as the import fills it.
    att->execute(&st, tra, 0,
                 "insert into FB_KEY_H (UID,ATT,USR,USR_FN,ID) \rselect t.UID,t.GDATE,t.GUID,t.FIO,t.ID from (SELECT "
                 "a.UID,a.GDATE,a.GUID,b.FIO,a.ID FROM FB_KEY a \rinner join FB_USR b on b.ID = a.GUID ) t where (t.ID is "
                 "not null and not exists (select k.USR from FB_KEY_H k where k.ID = t.ID and k.USR = t.GUID)) or (t.ID "
                 "is null and not exists (select k.USR from FB_KEY_H k where k.ID is null and k.UID = t.UID and k.USR = "
                 "t.GUID))",
                 3, nullptr, nullptr, nullptr, nullptr);
    // The people, cards, notices and history all become visible in this single commit.
    tra->commit(&st);
    att->detach(&st);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bench_import_reference ROWS DATABASE\n");
        // Exit status is 2 for wrong usage, 1 for a database or application error, 0 otherwise.
        return 2;
    }
    try {
        BenchRowsReader rows(args[0]);
        writeRows(rows, args[1]);
    } catch (const Firebird::FbException &e) {
        std::fprintf(stderr, "%s\n", qPrintable(FirebirdClient::errorText(e.getStatus())));
        return 1;
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
