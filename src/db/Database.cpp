#include "db/Database.h"

#include "base/Cp1251.h"
#include "base/Error.h"
#include "base/RegionalSettings.h"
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

QString decimalText(qint64 value, int scale)
{
    if (scale >= 0) {
        QString text = QString::number(value);
        if (value != 0)
            text += QString(scale, QLatin1Char('0'));
        return text;
    }
    const bool negative = value < 0;
    // Unsigned so that the smallest 64-bit value keeps its magnitude.
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    QString digits = QString::number(magnitude).rightJustified(-scale + 1, QLatin1Char('0'));
    digits.insert(digits.size() + scale, RegionalSettings::current().decimalSeparator);
    return negative ? QLatin1Char('-') + digits : digits;
}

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

    IMaster *master = nullptr;
    IAttachment *attachment = nullptr;
    ITransaction *transaction = nullptr;
    QHash<QString, Prepared> statements;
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
            throw FirebirdClient::toAppError(error);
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
            const AppError readable = FirebirdClient::toAppError(error);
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
            const AppError readable = FirebirdClient::toAppError(error);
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

    Input bind(Status &status, const QVariantList &params)
    {
        Input input;
        if (params.isEmpty())
            return input;
        Ref<IMetadataBuilder> builder(master->getMetadataBuilder(&status, unsigned(params.size())));
        std::vector<QByteArray> texts(size_t(params.size()));
        for (int i = 0; i < params.size(); ++i) {
            const QVariant &value = params.at(i);
            const unsigned index = unsigned(i);
            if (value.isNull()) {
                builder->setType(&status, index, SQL_VARYING + 1);
                builder->setLength(&status, index, 1);
                builder->setCharSet(&status, index, kWin1251);
                continue;
            }
            switch (value.metaType().id()) {
            case QMetaType::QString: {
                texts[size_t(i)] = Cp1251::encodeOrThrow(value.toString());
                const int length = texts[size_t(i)].size();
                if (length > kMaxVarchar)
                    throw AppError(QStringLiteral("Значение длиннее %1 символов: \"%2...\"")
                                       .arg(kMaxVarchar)
                                       .arg(value.toString().left(40)));
                builder->setType(&status, index, SQL_VARYING + 1);
                builder->setLength(&status, index, unsigned(qMax(length, 1)));
                builder->setCharSet(&status, index, kWin1251);
                break;
            }
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::Bool:
                builder->setType(&status, index, SQL_INT64 + 1);
                builder->setLength(&status, index, sizeof(qint64));
                builder->setScale(&status, index, 0);
                break;
            case QMetaType::ULongLong:
                if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                    throw AppError(QStringLiteral("Число %1 слишком велико").arg(value.toULongLong()));
                builder->setType(&status, index, SQL_INT64 + 1);
                builder->setLength(&status, index, sizeof(qint64));
                builder->setScale(&status, index, 0);
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                builder->setType(&status, index, SQL_DOUBLE + 1);
                builder->setLength(&status, index, sizeof(double));
                break;
            case QMetaType::QDate:
                builder->setType(&status, index, SQL_TYPE_DATE + 1);
                builder->setLength(&status, index, sizeof(ISC_DATE));
                break;
            case QMetaType::QTime:
                builder->setType(&status, index, SQL_TYPE_TIME + 1);
                builder->setLength(&status, index, sizeof(ISC_TIME));
                break;
            case QMetaType::QDateTime:
                builder->setType(&status, index, SQL_TIMESTAMP + 1);
                builder->setLength(&status, index, sizeof(ISC_TIMESTAMP));
                break;
            default:
                throw AppError(QStringLiteral("Неподдерживаемый тип значения параметра: %1")
                                   .arg(QString::fromLatin1(value.metaType().name())));
            }
        }
        input.metadata.reset(builder->getMetadata(&status));
        IMessageMetadata *meta = input.metadata.get();
        input.buffer.resize(meta->getMessageLength(&status));
        unsigned char *buffer = input.buffer.data();
        IUtil *util = master->getUtilInterface();
        for (int i = 0; i < params.size(); ++i) {
            const QVariant &value = params.at(i);
            const unsigned index = unsigned(i);
            unsigned char *field = buffer + meta->getOffset(&status, index);
            auto *nullFlag = reinterpret_cast<short *>(buffer + meta->getNullOffset(&status, index));
            *nullFlag = value.isNull() ? -1 : 0;
            if (value.isNull())
                continue;
            switch (value.metaType().id()) {
            case QMetaType::QString: {
                const QByteArray &text = texts[size_t(i)];
                const auto length = quint16(text.size());
                std::memcpy(field, &length, sizeof length);
                std::memcpy(field + sizeof length, text.constData(), size_t(text.size()));
                break;
            }
            case QMetaType::Double:
            case QMetaType::Float: {
                const double number = value.toDouble();
                std::memcpy(field, &number, sizeof number);
                break;
            }
            case QMetaType::QDate: {
                const QDate d = value.toDate();
                const ISC_DATE encoded = util->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
                std::memcpy(field, &encoded, sizeof encoded);
                break;
            }
            case QMetaType::QTime: {
                const QTime t = value.toTime();
                const ISC_TIME encoded = util->encodeTime(unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()),
                                                          unsigned(t.msec() * 10));
                std::memcpy(field, &encoded, sizeof encoded);
                break;
            }
            case QMetaType::QDateTime: {
                const QDateTime dt = value.toDateTime();
                ISC_TIMESTAMP encoded;
                encoded.timestamp_date = util->encodeDate(unsigned(dt.date().year()), unsigned(dt.date().month()),
                                                          unsigned(dt.date().day()));
                encoded.timestamp_time = util->encodeTime(unsigned(dt.time().hour()), unsigned(dt.time().minute()),
                                                          unsigned(dt.time().second()), unsigned(dt.time().msec() * 10));
                std::memcpy(field, &encoded, sizeof encoded);
                break;
            }
            default: {
                const qint64 number = value.toLongLong();
                std::memcpy(field, &number, sizeof number);
                break;
            }
            }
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

    // One column of a fetched row as text: NULL as empty text, CHAR without its padding,
    // numbers, dates and times as the regional settings write them.
    QString columnText(Status &status, IMessageMetadata *meta, unsigned char *row, unsigned index)
    {
        if (*reinterpret_cast<short *>(row + meta->getNullOffset(&status, index)))
            return QString();
        const unsigned char *field = row + meta->getOffset(&status, index);
        const unsigned type = meta->getType(&status, index) & ~1u;
        const int scale = meta->getScale(&status, index);
        IUtil *util = master->getUtilInterface();
        switch (type) {
        case SQL_TEXT: {
            int length = int(meta->getLength(&status, index));
            while (length > 0 && field[length - 1] == ' ')
                --length;
            return Cp1251::decode(QByteArray(reinterpret_cast<const char *>(field), length));
        }
        case SQL_VARYING: {
            quint16 length;
            std::memcpy(&length, field, sizeof length);
            return Cp1251::decode(QByteArray(reinterpret_cast<const char *>(field + sizeof length), length));
        }
        case SQL_SHORT: {
            qint16 v;
            std::memcpy(&v, field, sizeof v);
            return decimalText(v, scale);
        }
        case SQL_LONG: {
            qint32 v;
            std::memcpy(&v, field, sizeof v);
            return decimalText(v, scale);
        }
        case SQL_INT64: {
            qint64 v;
            std::memcpy(&v, field, sizeof v);
            return decimalText(v, scale);
        }
        case SQL_FLOAT: {
            float v;
            std::memcpy(&v, field, sizeof v);
            return QString::number(double(v), 'g', 7).replace(QLatin1Char('.'), RegionalSettings::current().decimalSeparator);
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double v;
            std::memcpy(&v, field, sizeof v);
            return QString::number(v, 'g', 15).replace(QLatin1Char('.'), RegionalSettings::current().decimalSeparator);
        }
        case SQL_TYPE_DATE: {
            ISC_DATE v;
            std::memcpy(&v, field, sizeof v);
            unsigned y, m, d;
            util->decodeDate(v, &y, &m, &d);
            return RegionalSettings::current().formatDate(QDate(int(y), int(m), int(d)));
        }
        case SQL_TYPE_TIME: {
            ISC_TIME v;
            std::memcpy(&v, field, sizeof v);
            unsigned h, mi, s, f;
            util->decodeTime(v, &h, &mi, &s, &f);
            return RegionalSettings::current().formatTime(QTime(int(h), int(mi), int(s), int(f / 10)));
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP v;
            std::memcpy(&v, field, sizeof v);
            unsigned y, m, d, h, mi, s, f;
            util->decodeDate(v.timestamp_date, &y, &m, &d);
            util->decodeTime(v.timestamp_time, &h, &mi, &s, &f);
            return RegionalSettings::current().formatDateTime(
                QDateTime(QDate(int(y), int(m), int(d)), QTime(int(h), int(mi), int(s), int(f / 10))));
        }
        case SQL_BOOLEAN:
            return *field ? QStringLiteral("True") : QStringLiteral("False");
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, field, sizeof id);
            return readBlob(status, &id);
        }
        case SQL_NULL:
            return QString();
        default:
            throw AppError(QStringLiteral("Неподдерживаемый тип столбца \"%1\" (%2)")
                               .arg(QString::fromUtf8(meta->getAlias(&status, index)))
                               .arg(type));
        }
    }

    static bool isSelect(unsigned type)
    {
        return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
    }

    // Runs one statement and hands each result row to the visitor until it returns false.
    // Writing statements join the pending group.
    void execute(const QString &sql, const QVariantList &params,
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

    // A failed statement is undone alone by the server; the transaction stays usable unless the
    // connection itself is gone.
    template <typename Work>
    void guarded(Work &&work)
    {
        try {
            work();
        } catch (const FbException &error) {
            AppError readable = FirebirdClient::toAppError(error);
            if (FirebirdClient::isConnectionLost(error.getStatus()))
                abandon();
            throw readable;
        }
    }

    int columnIndex(Status &status, IMessageMetadata *meta, const QString &column)
    {
        const unsigned count = meta->getCount(&status);
        for (unsigned i = 0; i < count; ++i) {
            if (Cp1251::decode(meta->getAlias(&status, i)).compare(column, Qt::CaseInsensitive) == 0)
                return int(i);
        }
        for (unsigned i = 0; i < count; ++i) {
            if (Cp1251::decode(meta->getField(&status, i)).compare(column, Qt::CaseInsensitive) == 0)
                return int(i);
        }
        throw AppError(QStringLiteral("Поле \"%1\" не найдено").arg(column));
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

void Database::execute(const QString &sql, const QVariantList &params)
{
    d->guarded([&] { d->execute(sql, params, nullptr); });
}

QString Database::selectValue(const QString &sql, const QVariantList &params, const QString &column)
{
    QString value;
    d->guarded([&] {
        int index = -1;
        d->execute(sql, params, [&](Status &status, IMessageMetadata *meta, unsigned char *row) {
            if (index < 0)
                index = d->columnIndex(status, meta, column);
            value = d->columnText(status, meta, row, unsigned(index));
            return false;
        });
    });
    return value;
}

void Database::openSelect(const QString &sql, const QVariantList &params)
{
    d->guarded([&] { d->execute(sql, params, [](Status &, IMessageMetadata *, unsigned char *) { return true; }); });
}

QList<QStringList> Database::selectRows(const QString &sql, const QVariantList &params)
{
    QList<QStringList> rows;
    d->guarded([&] {
        d->execute(sql, params, [&](Status &status, IMessageMetadata *meta, unsigned char *row) {
            const unsigned count = meta->getCount(&status);
            QStringList values;
            values.reserve(int(count));
            for (unsigned i = 0; i < count; ++i)
                values << d->columnText(status, meta, row, i);
            rows << values;
            return true;
        });
    });
    return rows;
}

void Database::forEachRow(const QString &sql, const QVariantList &params,
                          const std::function<void(const QStringList &)> &visit)
{
    d->guarded([&] {
        QStringList values;
        d->execute(sql, params, [&](Status &status, IMessageMetadata *meta, unsigned char *row) {
            const unsigned count = meta->getCount(&status);
            values.clear();
            for (unsigned i = 0; i < count; ++i)
                values << d->columnText(status, meta, row, i);
            visit(values);
            return true;
        });
    });
}

int Database::keyTableVersion()
{
    try {
        openSelect(QStringLiteral("select ID from FB_KEY where ID = 1"));
        return 2;
    } catch (const AppError &) {
        // The probe's answer is the failure itself: no ID column, or no usable connection.
        return 1;
    }
}

void Database::commit()
{
    if (!d->attachment)
        return;
    d->commitTransaction();
}

quint64 Database::statementsExecuted()
{
    return g_statements.load();
}

void Database::rollback()
{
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
