#include "db/Database.h"

#include "base/Cp1251.h"
#include "base/Error.h"
#include "db/FirebirdClient.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTime>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

using namespace Firebird;
using FirebirdClient::Ref;
using FirebirdClient::Status;

namespace {

std::atomic<quint64> g_statements{0};
const unsigned kWin1251 = 52;
const unsigned kDialect = 3;
// Statements are few and fixed (values are parameters); a runaway caller must not grow this.
const int kStatementCacheLimit = 200;
const int kMaxVarchar = 32765;

// Message buffers must be aligned for the widest field the client writes into them.
class MessageBuffer
{
public:
    void resize(unsigned bytes) { m_words.assign((bytes + 7) / 8, 0); }
    unsigned char *data() { return reinterpret_cast<unsigned char *>(m_words.data()); }

private:
    std::vector<quint64> m_words;
};

} // namespace

struct PreparedStatement::Binding
{
    // How a parameter travels in the kept message: the type of the values it has carried
    // (NULL fits any), and for texts the longest so far.
    struct Slot
    {
        SqlValue::Type type = SqlValue::Type::Null;
        int scale = 0;
        unsigned capacity = 1;
        unsigned offset = 0, nullOffset = 0;
    };
    quint64 generation = 0; // of the connection's prepared statements; 0: not prepared
    IStatement *statement = nullptr; // owned by the connection's statement cache
    unsigned type = 0;
    IMessageMetadata *output = nullptr;
    unsigned outputLength = 0;
    Ref<IMessageMetadata> metadata;
    unsigned messageLength = 0;
    std::vector<Slot> fields;
    MessageBuffer outputBuffer;
    std::vector<unsigned> textSizes; // encoded, of the values being laid out
    // Set once the server has shown it keeps the statement (not a schema change, not a select):
    // its messages then travel without their values, which go as soon as they are laid out.
    std::atomic<bool> kept{false};
};

struct PreparedStatement::Message::Data
{
    SqlParams params; // for a statement the server does not let us keep
    Ref<IMessageMetadata> metadata;
    MessageBuffer buffer;
};

namespace {

// Closes a cursor or blob on every path; close() releases the interface only when it succeeds.
template <typename T>
class Closing
{
public:
    Closing(IMaster *master, T *object) : m_master(master), m_object(object) {}
    ~Closing()
    {
        if (!m_object)
            return;
        CheckStatusWrapper status(m_master->getStatus());
        m_object->close(&status);
        if (status.getState() & IStatus::STATE_ERRORS)
            m_object->release();
        status.dispose();
    }
    Closing(const Closing &) = delete;
    Closing &operator=(const Closing &) = delete;
    T *operator->() const { return m_object; }
    // The normal path: errors of the close itself reach the caller.
    void close(ThrowStatusWrapper *status)
    {
        T *object = m_object;
        m_object = nullptr;
        try {
            object->close(status);
        } catch (...) {
            object->release();
            throw;
        }
    }

private:
    IMaster *m_master;
    T *m_object;
};

} // namespace

class Database::Impl
{
public:
    struct Prepared
    {
        IStatement *statement = nullptr;
        unsigned type = 0;
        IMessageMetadata *output = nullptr;
        unsigned outputLength = 0;
    };

    // Bound values of one execution: our own metadata (types as the values are, the server
    // converts them to the column types) and the aligned buffer it describes.
    struct Input
    {
        Ref<IMessageMetadata> metadata;
        MessageBuffer buffer;
    };

    // One call at a time on the attachment: a run may send a block from another thread while it
    // plans the next, and a look-up made meanwhile waits for the block.
    std::recursive_mutex callLock;
    IMaster *master = nullptr;      // set once the client library is loaded; never changes
    IAttachment *attachment = nullptr;
    ITransaction *transaction = nullptr;
    QHash<QString, Prepared> statements;
    // Changes whenever prepared statements are let go, so that a kept handle prepares again.
    quint64 statementGeneration = 1;
    ConnectionSettings settings;
    QString path;
    QByteArray transactionParameters;
    QString processName;

    ~Impl() = default;

    bool connected() const { return attachment != nullptr; }

    void requireConnection() const
    {
        if (!attachment)
            throw AppError(QStringLiteral("Нет соединения с базой данных"));
    }

    void attach(const QString &newPath, const ConnectionSettings &newSettings, const QString &newProcessName)
    {
        master = FirebirdClient::master();
        try {
            Status status(master);
            IUtil *util = master->getUtilInterface();
            IXpbBuilder *dpb = util->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
            struct Dispose { IXpbBuilder *b; ~Dispose() { b->dispose(); } } disposeDpb{dpb};
            dpb->insertTag(&status, isc_dpb_utf8_filename);
            dpb->insertString(&status, isc_dpb_user_name, newSettings.user.toUtf8().constData());
            dpb->insertString(&status, isc_dpb_password, newSettings.password.toUtf8().constData());
            dpb->insertString(&status, isc_dpb_lc_ctype, "WIN1251");
            dpb->insertInt(&status, isc_dpb_sql_dialect, int(kDialect));
            // Other attachments see this name in MON$ATTACHMENTS; the import run is found by it.
            if (!newProcessName.isEmpty())
                dpb->insertString(&status, isc_dpb_process_name, newProcessName.toUtf8().constData());
            // Host and path exactly as given: blanks around the path are the server's to judge.
            const QByteArray name = (newSettings.host + QLatin1Char(':') + newPath).toUtf8();
            Ref<IProvider> dispatcher(master->getDispatcher());
            attachment = dispatcher->attachDatabase(&status, name.constData(), dpb->getBufferLength(&status),
                                                    dpb->getBuffer(&status));
        } catch (const FbException &error) {
            attachment = nullptr;
            throw FirebirdClient::toConnectionError(error);
        }
        settings = newSettings;
        path = newPath;
        processName = newProcessName;
    }

    bool alive()
    {
        CheckStatusWrapper status(master->getStatus());
        attachment->ping(&status);
        const bool ok = !(status.getState() & IStatus::STATE_ERRORS);
        status.dispose();
        return ok;
    }

    // The connection is gone: its interfaces can only be released; the server undoes what the
    // open transaction wrote.
    void abandon()
    {
        // A server that dropped the attachment may keep the socket open and read no more: our
        // side is closed first, so the releases below never wait for an answer.
        if (attachment) {
            CheckStatusWrapper status(master->getStatus());
            attachment->cancelOperation(&status, fb_cancel_abort);
            status.dispose();
        }
        for (Prepared &p : statements) {
            if (p.output)
                p.output->release();
            p.statement->release();
        }
        statements.clear();
        ++statementGeneration;
        if (transaction)
            transaction->release();
        transaction = nullptr;
        if (attachment)
            attachment->release();
        attachment = nullptr;
    }

    void freeStatements()
    {
        CheckStatusWrapper status(master->getStatus());
        for (Prepared &p : statements) {
            if (p.output)
                p.output->release();
            status.init();
            p.statement->free(&status);
            if (status.getState() & IStatus::STATE_ERRORS)
                p.statement->release();
        }
        statements.clear();
        ++statementGeneration;
        status.dispose();
    }

    // Closes the connection; an open transaction is rolled back: only an explicit commit keeps
    // what was written.
    void detach()
    {
        if (!attachment)
            return;
        freeStatements();
        CheckStatusWrapper status(master->getStatus());
        if (transaction) {
            transaction->rollback(&status);
            if (status.getState() & IStatus::STATE_ERRORS)
                transaction->release();
            transaction = nullptr;
        }
        status.init();
        attachment->detach(&status);
        if (status.getState() & IStatus::STATE_ERRORS)
            attachment->release();
        attachment = nullptr;
        status.dispose();
    }

    ITransaction *ensureTransaction(Status &status)
    {
        if (transaction)
            return transaction;
        if (transactionParameters.isEmpty()) {
            IXpbBuilder *tpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::TPB, nullptr, 0);
            struct Dispose { IXpbBuilder *b; ~Dispose() { b->dispose(); } } disposeTpb{tpb};
            tpb->insertTag(&status, isc_tpb_write);
            tpb->insertTag(&status, isc_tpb_nowait);
            tpb->insertTag(&status, isc_tpb_read_committed);
            tpb->insertTag(&status, isc_tpb_rec_version);
            transactionParameters = QByteArray(reinterpret_cast<const char *>(tpb->getBuffer(&status)),
                                               int(tpb->getBufferLength(&status)));
        }
        transaction = attachment->startTransaction(&status, unsigned(transactionParameters.size()),
                                                   reinterpret_cast<const unsigned char *>(transactionParameters.constData()));
        return transaction;
    }

    // Hard commit; the next statement starts a new transaction.
    void commitTransaction()
    {
        if (!transaction)
            return;
        try {
            Status status(master);
            transaction->commit(&status);
            transaction = nullptr;
        } catch (const FbException &error) {
            const DatabaseError readable = FirebirdClient::toAppError(error);
            if (FirebirdClient::isConnectionLost(error.getStatus()))
                abandon();
            throw readable;
        }
    }

    void rollbackTransaction()
    {
        if (!transaction)
            return;
        try {
            Status status(master);
            transaction->rollback(&status);
            transaction = nullptr;
        } catch (const FbException &error) {
            const DatabaseError readable = FirebirdClient::toAppError(error);
            if (FirebirdClient::isConnectionLost(error.getStatus()))
                abandon();
            else {
                transaction->release();
                transaction = nullptr;
            }
            throw readable;
        }
    }

    Prepared &prepare(Status &status, const QString &sql)
    {
        auto found = statements.find(sql);
        if (found != statements.end())
            return found.value();
        const QByteArray text = Cp1251::encodeOrThrow(sql);
        ITransaction *tra = ensureTransaction(status);
        Ref<IStatement> statement(attachment->prepare(&status, tra, unsigned(text.size()), text.constData(), kDialect,
                                                      IStatement::PREPARE_PREFETCH_METADATA));
        Prepared p;
        p.type = statement->getType(&status);
        Ref<IMessageMetadata> output(statement->getOutputMetadata(&status));
        p.outputLength = output->getMessageLength(&status);
        if (statements.size() >= kStatementCacheLimit)
            freeStatements();
        p.output = output.take();
        p.statement = statement.take();
        return statements.insert(sql, p).value();
    }

    // The parameter's type as the message declares it; the server converts it to the column's.
    void describe(Status &status, IMetadataBuilder *builder, unsigned index, const SqlValue &value,
                  const QByteArray &text)
    {
        struct Shape
        {
            unsigned type, length;
            int scale;
        };
        Shape shape{SQL_VARYING, unsigned(qMax(int(text.size()), 1)), 0};
        switch (value.type()) {
        case SqlValue::Type::Null:
        case SqlValue::Type::Text:
            builder->setCharSet(&status, index, kWin1251);
            break;
        case SqlValue::Type::Integer:
            shape = {SQL_INT64, sizeof(qint64), 0};
            break;
        case SqlValue::Type::Decimal:
            shape = {SQL_INT64, sizeof(qint64), value.toDecimal()->scale};
            break;
        case SqlValue::Type::Double:
            shape = {SQL_DOUBLE, sizeof(double), 0};
            break;
        case SqlValue::Type::Date:
            shape = {SQL_TYPE_DATE, sizeof(ISC_DATE), 0};
            break;
        case SqlValue::Type::Time:
            shape = {SQL_TYPE_TIME, sizeof(ISC_TIME), 0};
            break;
        case SqlValue::Type::Timestamp:
            shape = {SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP), 0};
            break;
        }
        builder->setType(&status, index, shape.type + 1);
        builder->setLength(&status, index, shape.length);
        builder->setScale(&status, index, shape.scale);
    }

    // Writes the value into its field of the message, as describe() declared it.
    void place(unsigned char *field, const SqlValue &value, const QByteArray &text)
    {
        const auto put = [field](const auto &encoded) { std::memcpy(field, &encoded, sizeof encoded); };
        // The server's forms, worked out here as the client library works them out: a time in
        // ten-thousandths of a second since midnight, a date in days since 17 November 1858.
        const auto encodeTime = [](const QTime &t) { return ISC_TIME(t.msecsSinceStartOfDay() * 10); };
        const auto encodeDate = [this](const QDate &d) {
            const qint64 julianDay = d.toJulianDay(); // years 1 to 9999: 1721426 to 5373484
            if (julianDay >= 1721426 && julianDay <= 5373484)
                return ISC_DATE(julianDay - 2400001);
            return master->getUtilInterface()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
        };
        switch (value.type()) {
        case SqlValue::Type::Null:
            break;
        case SqlValue::Type::Text: {
            const auto length = quint16(text.size());
            put(length);
            std::memcpy(field + sizeof length, text.constData(), size_t(text.size()));
            break;
        }
        case SqlValue::Type::Integer:
            put(*value.toInt64());
            break;
        case SqlValue::Type::Decimal:
            put(value.toDecimal()->units);
            break;
        case SqlValue::Type::Double:
            put(*value.toDouble());
            break;
        case SqlValue::Type::Date:
            put(encodeDate(*value.toDate()));
            break;
        case SqlValue::Type::Time:
            put(encodeTime(*value.toTime()));
            break;
        case SqlValue::Type::Timestamp: {
            const QDateTime dt = *value.toDateTime();
            ISC_TIMESTAMP encoded;
            encoded.timestamp_date = encodeDate(dt.date());
            encoded.timestamp_time = encodeTime(dt.time());
            put(encoded);
            break;
        }
        }
    }

    static QByteArray encodedText(const SqlValue &value)
    {
        if (value.type() != SqlValue::Type::Text)
            return QByteArray();
        const QString text = *value.toText();
        QByteArray bytes = Cp1251::encodeOrThrow(text);
        if (bytes.size() > kMaxVarchar)
            throw AppError(QStringLiteral("Значение длиннее %1 символов: \"%2...\"").arg(kMaxVarchar).arg(text.left(40)));
        return bytes;
    }

    // Bound values of one execution: metadata of the values' own types and the buffer it describes.
    Input bind(Status &status, const SqlParams &params)
    {
        Input input;
        if (params.empty())
            return input;
        const unsigned count = unsigned(params.size());
        std::vector<QByteArray> texts(params.size());
        Ref<IMetadataBuilder> builder(master->getMetadataBuilder(&status, count));
        for (unsigned i = 0; i < count; ++i) {
            texts[i] = encodedText(params[i]);
            describe(status, builder.get(), i, params[i], texts[i]);
        }
        input.metadata.reset(builder->getMetadata(&status));
        IMessageMetadata *meta = input.metadata.get();
        input.buffer.resize(meta->getMessageLength(&status));
        unsigned char *buffer = input.buffer.data();
        for (unsigned i = 0; i < count; ++i) {
            auto *nullFlag = reinterpret_cast<short *>(buffer + meta->getNullOffset(&status, i));
            *nullFlag = params[i].isNull() ? -1 : 0;
            place(buffer + meta->getOffset(&status, i), params[i], texts[i]);
        }
        return input;
    }

    QString readBlob(Status &status, ISC_QUAD *id)
    {
        Closing<IBlob> blob(master, attachment->openBlob(&status, transaction, id, 0, nullptr));
        QByteArray bytes;
        char chunk[16384];
        for (;;) {
            unsigned got = 0;
            const int result = blob->getSegment(&status, sizeof chunk, chunk, &got);
            if (result == IStatus::RESULT_OK || result == IStatus::RESULT_SEGMENT)
                bytes.append(chunk, int(got));
            else
                break;
        }
        blob.close(&status);
        return Cp1251::decode(bytes);
    }

    template <typename T>
    static T fieldAs(const unsigned char *field)
    {
        T value;
        std::memcpy(&value, field, sizeof value);
        return value;
    }

    static SqlValue scaled(qint64 units, int scale)
    {
        if (scale == 0)
            return units;
        if (scale > 0) {
            // Whole numbers stored in units of ten and more: the plain value when it fits.
            qint64 value = units;
            for (int i = 0; i < scale; ++i) {
                if (qAbs(value) > std::numeric_limits<qint64>::max() / 10)
                    return SqlDecimal{units, 0}; // out of range: the stored units, unscaled
                value *= 10;
            }
            return value;
        }
        return SqlDecimal{units, scale};
    }

    QDate decodedDate(ISC_DATE value)
    {
        unsigned y, m, d;
        master->getUtilInterface()->decodeDate(value, &y, &m, &d);
        return QDate(int(y), int(m), int(d));
    }

    QTime decodedTime(ISC_TIME value)
    {
        unsigned h, mi, s, f;
        master->getUtilInterface()->decodeTime(value, &h, &mi, &s, &f);
        return QTime(int(h), int(mi), int(s), int(f / 10));
    }

    // One column of a fetched row as a typed cell; CHAR without its padding.
    SqlValue cell(Status &status, IMessageMetadata *meta, unsigned char *row, unsigned index)
    {
        if (*reinterpret_cast<short *>(row + meta->getNullOffset(&status, index)))
            return SqlValue();
        const unsigned char *field = row + meta->getOffset(&status, index);
        const unsigned type = meta->getType(&status, index) & ~1u;
        const int scale = meta->getScale(&status, index);
        switch (type) {
        case SQL_TEXT: {
            int length = int(meta->getLength(&status, index));
            while (length > 0 && field[length - 1] == ' ')
                --length;
            return Cp1251::decode(QByteArray(reinterpret_cast<const char *>(field), length));
        }
        case SQL_VARYING: {
            const auto length = fieldAs<quint16>(field);
            return Cp1251::decode(QByteArray(reinterpret_cast<const char *>(field + sizeof length), length));
        }
        case SQL_SHORT:
            return scaled(fieldAs<qint16>(field), scale);
        case SQL_LONG:
            return scaled(fieldAs<qint32>(field), scale);
        case SQL_INT64:
            return scaled(fieldAs<qint64>(field), scale);
        case SQL_BOOLEAN:
            return qint64(*field ? 1 : 0);
        case SQL_FLOAT:
            return double(fieldAs<float>(field));
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return fieldAs<double>(field);
        case SQL_TYPE_DATE:
            return decodedDate(fieldAs<ISC_DATE>(field));
        case SQL_TYPE_TIME:
            return decodedTime(fieldAs<ISC_TIME>(field));
        case SQL_TIMESTAMP: {
            const auto v = fieldAs<ISC_TIMESTAMP>(field);
            return QDateTime(decodedDate(v.timestamp_date), decodedTime(v.timestamp_time));
        }
        case SQL_BLOB: {
            auto id = fieldAs<ISC_QUAD>(field);
            return readBlob(status, &id);
        }
        case SQL_NULL:
            return SqlValue();
        default:
            throw AppError(QStringLiteral("Неподдерживаемый тип столбца \"%1\" (%2)")
                               .arg(QString::fromUtf8(meta->getAlias(&status, index)))
                               .arg(type));
        }
    }

    SqlRow rowOf(Status &status, IMessageMetadata *meta, unsigned char *row)
    {
        const unsigned count = meta->getCount(&status);
        SqlRow cells;
        cells.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            cells.push_back(cell(status, meta, row, i));
        return cells;
    }

    static bool isSelect(unsigned type)
    {
        return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
    }

    // Runs one statement and hands each result row to the visitor until it returns false.
    // Writing statements join the pending group.
    void execute(const QString &sql, const SqlParams &params,
                 const std::function<bool(Status &, IMessageMetadata *, unsigned char *)> &visitRow)
    {
        requireConnection();
        ++g_statements;
        Status status(master);
        Prepared &p = prepare(status, sql);
        Input input = bind(status, params);
        ITransaction *tra = ensureTransaction(status);
        MessageBuffer output;
        output.resize(p.outputLength);
        if (isSelect(p.type)) {
            Closing<IResultSet> cursor(master, p.statement->openCursor(&status, tra, input.metadata.get(),
                                                                       input.buffer.data(), p.output, 0));
            while (cursor->fetchNext(&status, output.data()) == IStatus::RESULT_OK) {
                if (visitRow && !visitRow(status, p.output, output.data()))
                    break;
            }
            cursor.close(&status);
            return;
        }
        const bool hasOutput = p.output->getCount(&status) > 0;
        if (p.type == isc_info_sql_stmt_ddl) {
            executeSchemaChange(status, sql, p, input);
            return;
        }
        p.statement->execute(&status, tra, input.metadata.get(), input.buffer.data(), hasOutput ? p.output : nullptr,
                             hasOutput ? output.data() : nullptr);
        if (hasOutput && visitRow)
            visitRow(status, p.output, output.data());
    }

    // Schema changes are checked at commit, so one runs in a transaction of its own: earlier
    // writes are committed first, and a change the commit refuses is rolled back alone.
    void executeSchemaChange(Status &status, const QString &sql, Prepared &p, Input &input)
    {
        IStatement *statement = p.statement;
        if (p.output)
            p.output->release();
        statements.remove(sql); // a prepared schema change is not reused
        ++statementGeneration;
        Ref<IStatement> owned(statement);
        commitTransaction();
        ITransaction *tra = ensureTransaction(status);
        try {
            statement->execute(&status, tra, input.metadata.get(), input.buffer.data(), nullptr, nullptr);
            Status commitStatus(master);
            tra->commit(&commitStatus);
            transaction = nullptr;
        } catch (const FbException &error) {
            if (!FirebirdClient::isConnectionLost(error.getStatus())) {
                CheckStatusWrapper rollbackStatus(master->getStatus());
                tra->rollback(&rollbackStatus);
                if (rollbackStatus.getState() & IStatus::STATE_ERRORS)
                    tra->release();
                transaction = nullptr;
                rollbackStatus.dispose();
            }
            throw;
        }
        CheckStatusWrapper freeStatus(master->getStatus());
        owned->free(&freeStatus);
        if (!(freeStatus.getState() & IStatus::STATE_ERRORS))
            owned.take();
        freeStatus.dispose();
    }

    // Whether the kept layout carries these values. A text takes a byte a character in the
    // connection's character set, which is checked as it is laid out.
    bool layoutFits(PreparedStatement::Binding &b, const SqlParams &params)
    {
        const bool sized = b.metadata.get() && b.fields.size() == params.size();
        b.textSizes.resize(params.size());
        bool fits = sized;
        for (size_t i = 0; i < params.size(); ++i) {
            const SqlValue &value = params[i];
            if (const QString *text = value.text()) {
                if (text->size() > kMaxVarchar)
                    encodedText(value); // says why it cannot go
                b.textSizes[i] = unsigned(text->size());
            }
            if (!fits || value.isNull())
                continue;
            const PreparedStatement::Binding::Slot &slot = b.fields[i];
            if (slot.type != value.type()
                || (value.type() == SqlValue::Type::Decimal && slot.scale != value.toDecimal()->scale)
                || (value.type() == SqlValue::Type::Text && b.textSizes[i] > slot.capacity))
                fits = false;
        }
        return fits;
    }

    // A layout for these values that keeps what earlier values needed, so it settles quickly.
    void relayout(Status &status, PreparedStatement::Binding &b, const SqlParams &params)
    {
        const unsigned count = unsigned(params.size());
        if (b.fields.size() != params.size())
            b.fields.assign(params.size(), {});
        Ref<IMetadataBuilder> builder(master->getMetadataBuilder(&status, count));
        for (unsigned i = 0; i < count; ++i) {
            PreparedStatement::Binding::Slot &slot = b.fields[i];
            const SqlValue &value = params[i];
            if (!value.isNull() && slot.type != value.type()) {
                slot.type = value.type();
                slot.capacity = 1;
            }
            if (value.type() == SqlValue::Type::Decimal)
                slot.scale = value.toDecimal()->scale;
            if (value.type() == SqlValue::Type::Text)
                slot.capacity = qMax(slot.capacity, roomFor(b.textSizes[i]));
            switch (slot.type) {
            case SqlValue::Type::Null:
                describe(status, builder.get(), i, SqlValue(), QByteArray());
                break;
            case SqlValue::Type::Text:
                describe(status, builder.get(), i, QString(), QByteArray(int(slot.capacity), ' '));
                break;
            default:
                describe(status, builder.get(), i, sampleOf(slot), QByteArray());
                break;
            }
        }
        b.metadata.reset(builder->getMetadata(&status));
        IMessageMetadata *meta = b.metadata.get();
        b.messageLength = meta->getMessageLength(&status);
        for (unsigned i = 0; i < count; ++i) {
            b.fields[i].offset = meta->getOffset(&status, i);
            b.fields[i].nullOffset = meta->getNullOffset(&status, i);
        }
    }

    // A text slot starts with room for most names and widens in powers of two: a run's texts
    // settle its layout after a few widenings, not one per new longest text. Only the text's
    // own bytes travel, whatever the room.
    static unsigned roomFor(unsigned characters)
    {
        unsigned room = 32;
        while (room < characters)
            room *= 2;
        return qMin(room, unsigned(kMaxVarchar));
    }

    static SqlValue sampleOf(const PreparedStatement::Binding::Slot &slot)
    {
        switch (slot.type) {
        case SqlValue::Type::Integer: return qint64(0);
        case SqlValue::Type::Decimal: return SqlDecimal{0, slot.scale};
        case SqlValue::Type::Double: return 0.0;
        case SqlValue::Type::Date: return QDate(2000, 1, 1);
        case SqlValue::Type::Time: return QTime(0, 0);
        case SqlValue::Type::Timestamp: return QDateTime(QDate(2000, 1, 1), QTime(0, 0));
        default: return SqlValue();
        }
    }

    // Lays the values out as the kept layout says, widening it when they do not fit; touches
    // neither the connection nor the prepared statement.
    void encode(PreparedStatement::Binding &b, PreparedStatement::Message::Data &message)
    {
        const SqlParams &params = message.params;
        if (!master)
            requireConnection();
        if (params.empty())
            return;
        Status status(master);
        if (!layoutFits(b, params))
            relayout(status, b, params);
        b.metadata->addRef();
        message.metadata.reset(b.metadata.get());
        message.buffer.resize(b.messageLength);
        unsigned char *buffer = message.buffer.data();
        for (size_t i = 0; i < params.size(); ++i) {
            const PreparedStatement::Binding::Slot &slot = b.fields[i];
            *reinterpret_cast<short *>(buffer + slot.nullOffset) = params[i].isNull() ? -1 : 0;
            if (const QString *text = params[i].text()) {
                const auto length = quint16(text->size());
                std::memcpy(buffer + slot.offset, &length, sizeof length);
                Cp1251::encodeOrThrow(*text, reinterpret_cast<char *>(buffer + slot.offset + sizeof length));
            } else {
                place(buffer + slot.offset, params[i], QByteArray());
            }
        }
        if (b.kept.load(std::memory_order_acquire))
            message.params = SqlParams();
    }

    void executePrepared(PreparedStatement::Binding &b, const QString &sql,
                         const PreparedStatement::Message::Data &message)
    {
        requireConnection();
        Status status(master);
        if (b.generation != statementGeneration || !b.statement) {
            Prepared &p = prepare(status, sql);
            if (p.type == isc_info_sql_stmt_ddl || isSelect(p.type)) {
                // Not kept: schema changes run alone, selects return rows.
                execute(sql, message.params, nullptr);
                return;
            }
            b.statement = p.statement;
            b.type = p.type;
            b.kept.store(true, std::memory_order_release);
            b.output = p.output;
            b.outputLength = p.outputLength;
            b.outputBuffer.resize(p.outputLength);
            b.generation = statementGeneration;
        }
        ++g_statements;
        ITransaction *tra = ensureTransaction(status);
        const bool hasOutput = b.output->getCount(&status) > 0;
        const bool hasInput = message.metadata.get() != nullptr;
        b.statement->execute(&status, tra, hasInput ? message.metadata.get() : nullptr,
                             hasInput ? const_cast<MessageBuffer &>(message.buffer).data() : nullptr,
                             hasOutput ? b.output : nullptr, hasOutput ? b.outputBuffer.data() : nullptr);
    }

    // A failed statement is undone alone by the server; the transaction stays usable unless the
    // connection itself is gone.
    template <typename Work>
    void guarded(Work &&work)
    {
        std::lock_guard<std::recursive_mutex> hold(callLock);
        try {
            work();
        } catch (const FbException &error) {
            DatabaseError readable = FirebirdClient::toAppError(error);
            if (FirebirdClient::isConnectionLost(error.getStatus()))
                abandon();
            throw readable;
        }
    }

};

Database::Database() : d(std::make_unique<Impl>()) {}

Database::~Database()
{
    try {
        d->detach();
    } catch (const AppError &error) {
        // A destructor cannot raise: say what was lost instead.
        qWarning("Closing the database connection failed: %s", qPrintable(error.message()));
    }
}

void Database::connect(const QString &path, const ConnectionSettings &settings, const QString &processName)
{
    if (d->attachment) {
        const bool same = d->path == path && d->settings.host == settings.host && d->settings.user == settings.user
                          && d->settings.password == settings.password && d->processName == processName;
        if (same && d->alive())
            return;
        if (same)
            d->abandon();
        else
            d->detach();
    }
    // The server would take a blank path for a file name; there is nothing to ask it.
    if (path.trimmed().isEmpty())
        throw AppError(QStringLiteral("Не указан путь к файлу базы данных."));
    d->attach(path, settings, processName);
}

ConnectionSettings Database::connectionSettings() const
{
    return d->settings;
}

void Database::disconnect()
{
    d->detach();
}

bool Database::isConnected() const
{
    return d->connected();
}

QString Database::connectedPath() const
{
    return d->connected() ? d->path : QString();
}

PreparedStatement::PreparedStatement(Database &db, const QString &sql)
    : m_db(db), m_sql(sql), m_binding(std::make_unique<Binding>())
{
}

PreparedStatement::~PreparedStatement() = default;

PreparedStatement::Message::Message() = default;
PreparedStatement::Message::~Message() = default;
PreparedStatement::Message::Message(Message &&other) noexcept = default;
PreparedStatement::Message &PreparedStatement::Message::operator=(Message &&other) noexcept = default;

PreparedStatement::Message PreparedStatement::encode(SqlParams params)
{
    Message message;
    message.d = std::make_unique<Message::Data>();
    message.d->params = std::move(params);
    // Beside a statement under way: no lock, as the connection is not used.
    try {
        m_db.d->encode(*m_binding, *message.d);
    } catch (const FbException &error) {
        throw FirebirdClient::toAppError(error);
    }
    return message;
}

void PreparedStatement::execute(const Message &message)
{
    m_db.d->guarded([&] { m_db.d->executePrepared(*m_binding, m_sql, *message.d); });
}

void PreparedStatement::execute(const SqlParams &params)
{
    execute(encode(params));
}

void Database::execute(const QString &sql, const SqlParams &params)
{
    d->guarded([&] { d->execute(sql, params, nullptr); });
}

std::vector<SqlRow> Database::selectRows(const QString &sql, const SqlParams &params)
{
    std::vector<SqlRow> rows;
    d->guarded([&] {
        d->execute(sql, params, [&](Status &status, IMessageMetadata *meta, unsigned char *row) {
            rows.push_back(d->rowOf(status, meta, row));
            return true;
        });
    });
    return rows;
}

std::optional<SqlRow> Database::selectRow(const QString &sql, const SqlParams &params)
{
    std::optional<SqlRow> first;
    d->guarded([&] {
        d->execute(sql, params, [&](Status &status, IMessageMetadata *meta, unsigned char *row) {
            first = d->rowOf(status, meta, row);
            return false;
        });
    });
    return first;
}

std::optional<qint64> Database::selectInteger(const QString &sql, const SqlParams &params)
{
    const std::optional<SqlRow> row = selectRow(sql, params);
    if (!row || row->empty())
        return std::nullopt;
    return row->front().toInt64();
}

void Database::forEachRow(const QString &sql, const SqlParams &params, const std::function<void(const SqlRow &)> &visit)
{
    d->guarded([&] {
        d->execute(sql, params, [&](Status &status, IMessageMetadata *meta, unsigned char *row) {
            visit(d->rowOf(status, meta, row));
            return true;
        });
    });
}

int Database::keyTableVersion()
{
    const std::optional<qint64> idColumns = selectInteger(
        QStringLiteral("select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'FB_KEY' "
                       "and RDB$FIELD_NAME = 'ID'"));
    return idColumns.value_or(0) > 0 ? 2 : 1;
}

void Database::commit()
{
    std::lock_guard<std::recursive_mutex> hold(d->callLock);
    if (!d->attachment)
        return;
    d->commitTransaction();
}

void Database::cancelRunningStatement()
{
    IAttachment *attachment = d->attachment;
    if (!attachment)
        return;
    // "Nothing to cancel" is the answer when the statement has just ended: not a failure.
    CheckStatusWrapper status(d->master->getStatus());
    attachment->cancelOperation(&status, fb_cancel_raise);
    status.dispose();
}

quint64 Database::statementsExecuted()
{
    return g_statements.load();
}

void Database::rollback()
{
    std::lock_guard<std::recursive_mutex> hold(d->callLock);
    if (!d->attachment)
        return;
    d->rollbackTransaction();
}

Transaction::Transaction(Database &db) : m_db(db)
{
    // Whatever an earlier caller left open is not part of this unit of work.
    m_db.rollback();
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    try {
        m_db.rollback();
    } catch (const AppError &error) {
        // A lost connection rolls back on the server by itself; nothing is left to undo here.
        qWarning("Rolling back failed: %s", qPrintable(error.message()));
    }
}

void Transaction::commit()
{
    m_db.commit();
    m_done = true;
}

void Transaction::rollback()
{
    m_done = true;
    m_db.rollback();
}

Savepoint::Savepoint(Database &db, const QString &name) : m_db(db), m_name(name)
{
    m_db.execute(QStringLiteral("SAVEPOINT ") + m_name);
}

Savepoint::~Savepoint()
{
    if (m_done || !m_db.isConnected())
        return;
    try {
        rollback();
    } catch (const AppError &error) {
        // The transaction that holds the savepoint is rolled back whole by its own owner.
        qWarning("Rolling back to a savepoint failed: %s", qPrintable(error.message()));
    }
}

void Savepoint::release()
{
    m_done = true;
    m_db.execute(QStringLiteral("RELEASE SAVEPOINT ") + m_name);
}

void Savepoint::rollback()
{
    m_done = true;
    m_db.execute(QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_name);
    m_db.execute(QStringLiteral("RELEASE SAVEPOINT ") + m_name);
}
