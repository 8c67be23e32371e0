/*
 * Keeps every cell as one 64-bit slot in a flat row-major vector (row × fieldCount + field), and
 * copies texts into a byte store of 2 MiB blocks that slots point into by offset. A row goes
 * through append or edit, then the set calls, then post. Post adds the row's values to any
 * per-field lookup index already built and reports the row by signal. find builds such an index on
 * first use, and edit drops them all. Moving the cursor posts a pending row first, and
 * disableControls/enableControls hold back cursor signals while nested.
 */
#include "WorkTable.h"

#include "base/Error.h"

#include <cstring>

WorkTable::WorkTable(QObject *parent) : QObject(parent) {}

WorkTable::~WorkTable() = default;

void WorkTable::addIntegerField(const QString &name)
{
    // Slots are laid out field-count wide per row, so a field added after create would shift the
    // position of every cell.
    if (m_created)
        throw AppError(QStringLiteral("Поле %1 нельзя добавить в уже созданную таблицу").arg(name));
    m_fields.push_back({name, FieldType::Integer, 0});
}

void WorkTable::addTextField(const QString &name, int maxLength)
{
    if (m_created)
        throw AppError(QStringLiteral("Поле %1 нельзя добавить в уже созданную таблицу").arg(name));
    m_fields.push_back({name, FieldType::Text, maxLength});
}

void WorkTable::create()
{
    // Names are keyed folded, so two names differing only in letter case count as repeated; the
    // error message numbers columns from 1.
    m_fieldByName.clear();
    for (int i = 0; i < fieldCount(); ++i) {
        const QString &name = m_fields[size_t(i)].name;
        if (name.isEmpty())
            throw AppError(QStringLiteral("Поле таблицы должно иметь имя (столбец %1)").arg(i + 1));
        const QString key = fold(name);
        if (m_fieldByName.contains(key))
            throw AppError(QStringLiteral("Поле \"%1\" задано в таблице дважды").arg(name));
        m_fieldByName.insert(key, i);
    }
    m_created = true;
}

QStringList WorkTable::fieldNames() const
{
    QStringList names;
    for (const Field &f : m_fields)
        names << f.name;
    return names;
}

int WorkTable::findField(const QString &name) const
{
    return m_fieldByName.value(fold(name), -1);
}

int WorkTable::fieldIndex(const QString &name) const
{
    const int i = findField(name);
    if (i < 0)
        throw AppError(QStringLiteral("Поле \"%1\" не найдено").arg(name));
    return i;
}

void WorkTable::checkField(int field) const
{
    if (field < 0 || field >= fieldCount())
        throw AppError(QStringLiteral("Нет поля с номером %1").arg(field));
}

void WorkTable::reserveRows(int rows)
{
    // Reserves slot words only, rows × fields: 100000 rows of 8 fields reserve 800000 slots; text
    // bytes still go to the store as they come.
    if (rows > 0 && !m_fields.empty())
        m_slots.reserve(size_t(rows) * m_fields.size());
}

char *WorkTable::reserveBytes(qint64 bytes, qint64 alignment, qint64 &offset)
{
    if (bytes > kBlockBytes) {
        // A block of its own; the next text starts a fresh block after it.
        m_blocks.emplace_back(new char[size_t(bytes)]);
        m_blockUsed = kBlockBytes;
        // The offset of an oversized text is its block index × kBlockBytes, so slotText finds it
        // at position 0 of that block by division.
        offset = qint64(m_blocks.size() - 1) * kBlockBytes;
        return m_blocks.back().get();
    }
    // Rounds up to the alignment: with 5 bytes used and alignment 2, at is 6. m_blockUsed starts
    // at kBlockBytes, so the first request finds no room and opens the first block.
    qint64 at = (m_blockUsed + alignment - 1) / alignment * alignment;
    if (at + bytes > kBlockBytes) {
        m_blocks.emplace_back(new char[size_t(kBlockBytes)]);
        at = 0;
    }
    m_blockUsed = at + bytes;
    // Offsets count as if every block were kBlockBytes long, so slotText recovers block and
    // position by division and remainder.
    offset = qint64(m_blocks.size() - 1) * kBlockBytes + at;
    return m_blocks.back().get() + at;
}

WorkTable::Slot WorkTable::storeText(QStringView text)
{
    // Texts beyond kMaxStoredLength characters are cut so their length fits the 24 length bits of
    // a slot.
    const qsizetype n = qMin(text.size(), kMaxStoredLength);
    bool latin1 = true;
    const char16_t *chars = text.utf16();
    // One code unit of 0x100 or more sends the whole text to UTF-16: "12.05" takes 5 bytes, a
    // four-letter Cyrillic name takes 8 bytes aligned to 2.
    for (qsizetype i = 0; i < n && latin1; ++i)
        latin1 = chars[i] < 0x100;
    qint64 offset = 0;
    // An empty text reserves nothing and keeps offset 0; slotText checks the length before
    // touching the store.
    if (n > 0) {
        if (latin1) {
            char *p = reserveBytes(n, 1, offset);
            for (qsizetype i = 0; i < n; ++i)
                p[i] = char(chars[i]);
        } else {
            char *p = reserveBytes(qint64(n) * 2, 2, offset);
            std::memcpy(p, chars, size_t(n) * 2);
        }
    }
    return quint64(latin1 ? Latin1Text : Utf16Text) << kKindShift | quint64(n) << kLengthShift | quint64(offset);
}

QString WorkTable::slotText(Slot s) const
{
    const SlotKind kind = kindOf(s);
    // A number is the low 32 bits read back signed: -1 stored as 0xFFFFFFFF gives "-1".
    if (kind == Number)
        return QString::number(qint32(quint32(s)));
    const qsizetype length = qsizetype((s >> kLengthShift) & quint64(kMaxStoredLength));
    // Unset gives a null string, while a set empty text gives an empty non-null one below.
    if (kind == Unset)
        return QString();
    if (length == 0)
        return QString(QLatin1String("")); // set, and empty
    const qint64 offset = qint64(s & kOffsetMask);
    const char *p = m_blocks[size_t(offset / kBlockBytes)].get() + offset % kBlockBytes;
    if (kind == Latin1Text)
        return QString::fromLatin1(p, length);
    return QString(reinterpret_cast<const QChar *>(p), length);
}

void WorkTable::append()
{
    if (!m_created)
        throw AppError(QStringLiteral("Таблица не создана"));
    // A row still pending is posted first, so its values reach the indexes and its signal goes out
    // before the new row exists.
    if (m_pending)
        post();
    // New slots are value-initialized to 0, which is Unset, so fields left unset read as empty or
    // 0.
    m_slots.resize(m_slots.size() + m_fields.size());
    m_pending = true;
    ++m_rowCount;
    m_cursor = m_rowCount - 1;
    m_eof = false;
}

void WorkTable::setText(int field, const QString &value)
{
    checkField(field);
    if (!m_pending)
        throw AppError(QStringLiteral("Запись не добавлена"));
    const Field &def = m_fields[size_t(field)];
    // Texts longer than the field are stored cut, as post() would leave them.
    QStringView text(value);
    // Only text fields are cut; a negative maxLength cuts to nothing.
    if (def.type == FieldType::Text && text.size() > def.maxLength)
        text = text.left(qMax(def.maxLength, 0));
    slot(m_cursor, field) = storeText(text);
}

void WorkTable::setInteger(int field, int value)
{
    checkField(field);
    if (!m_pending)
        throw AppError(QStringLiteral("Запись не добавлена"));
    slot(m_cursor, field) = quint64(Number) << kKindShift | quint64(quint32(value));
}

void WorkTable::post()
{
    if (!m_pending)
        return;
    const int row = m_cursor;
    // Only indexes already built are updated; a key already present keeps its earlier row, so find
    // keeps returning the first row holding it.
    if (!m_index.isEmpty()) {
        for (int f = 0; f < fieldCount(); ++f) {
            const Slot c = slot(row, f);
            const auto it = m_index.constFind(f);
            if (it != m_index.constEnd() && kindOf(c) != Unset) {
                const QString key = fold(slotText(c));
                if (!(*it)->contains(key))
                    (*it)->insert(key, row);
            }
        }
    }
    m_pending = false;
    if (m_editing) {
        m_editing = false;
        emit rowChanged(row);
    } else {
        emit rowsAppended(row, row);
    }
}

void WorkTable::edit()
{
    // A row already pending stays as it is, so an appended row that is not yet posted still posts
    // as appended.
    if (m_pending)
        return;
    if (m_cursor < 0)
        throw AppError(QStringLiteral("Нет текущей записи"));
    // Values may change under the indexes; they are rebuilt on the next lookup.
    m_index.clear();
    m_pending = true;
    m_editing = true;
}

void WorkTable::setNull(int field)
{
    checkField(field);
    if (!m_pending)
        throw AppError(QStringLiteral("Запись не добавлена"));
    slot(m_cursor, field) = Slot(Unset);
}

void WorkTable::appendRow(const QStringList &texts)
{
    append();
    // Texts beyond the field count are dropped and missing ones leave fields unset; an integer
    // field takes toInt, which gives 0 for text that is not a number.
    for (int i = 0; i < texts.size() && i < fieldCount(); ++i) {
        if (m_fields[size_t(i)].type == FieldType::Integer)
            setInteger(i, texts[i].toInt());
        else
            setText(i, texts[i]);
    }
    post();
}

void WorkTable::moveTo(int row)
{
    if (m_pending)
        post();
    m_cursor = row;
    // While suspended the cursor still moves and a pending row is still posted; enableControls
    // reports the final position.
    if (m_suspended == 0)
        emit cursorMoved(row);
}

void WorkTable::first()
{
    m_eof = m_rowCount == 0;
    moveTo(m_rowCount == 0 ? -1 : 0);
}

void WorkTable::next()
{
    if (m_rowCount == 0) {
        m_eof = true;
        return;
    }
    // At the last row next does not move: it posts a pending row and sets eof, so a loop on eof
    // ends after the last row.
    if (m_cursor >= m_rowCount - 1) {
        if (m_pending)
            post();
        m_eof = true;
        return;
    }
    m_eof = false;
    moveTo(m_cursor + 1);
}

void WorkTable::last()
{
    m_eof = m_rowCount == 0;
    moveTo(m_rowCount - 1);
}

void WorkTable::setCursor(int row)
{
    if (row < 0 || row >= m_rowCount)
        throw AppError(QStringLiteral("Нет записи с номером %1").arg(row + 1));
    m_eof = false;
    moveTo(row);
}

const WorkTable::Slot *WorkTable::slotAt(int row, int field) const
{
    if (row < 0 || row >= m_rowCount || field < 0 || field >= fieldCount())
        return nullptr;
    return &m_slots[size_t(row) * m_fields.size() + size_t(field)];
}

QString WorkTable::text(int row, int field) const
{
    const Slot *c = slotAt(row, field);
    return c ? slotText(*c) : QString();
}

int WorkTable::integer(int row, int field) const
{
    const Slot *c = slotAt(row, field);
    // Positions out of range and unset fields both read as 0.
    if (!c || kindOf(*c) == Unset)
        return 0;
    if (kindOf(*c) == Number)
        return qint32(quint32(*c));
    // A text set into an integer field counts as the number it spells.
    return m_fields[size_t(field)].type == FieldType::Integer ? slotText(*c).toInt() : 0;
}

bool WorkTable::isNull(int row, int field) const
{
    const Slot *c = slotAt(row, field);
    return !c || kindOf(*c) == Unset;
}

int WorkTable::find(int field, const QString &value) const
{
    // An invalid field number gives -1 here, while locate goes through fieldIndex and throws on an
    // unknown name.
    if (field < 0 || field >= fieldCount())
        return -1;
    auto it = m_index.constFind(field);
    if (it == m_index.constEnd()) {
        auto index = std::make_shared<QHash<QString, int>>();
        index->reserve(m_rowCount);
        for (int r = 0; r < m_rowCount; ++r) {
            // The pending row is left out; post adds it when it is posted.
            if (m_pending && r == m_cursor)
                continue; // indexed when posted
            const Slot c = m_slots[size_t(r) * m_fields.size() + size_t(field)];
            if (kindOf(c) == Unset)
                continue;
            const QString key = fold(slotText(c));
            // Rows are scanned upward and only the first row per key is kept, matching the first
            // row that locate moves to.
            if (!index->contains(key))
                index->insert(key, r);
        }
        it = m_index.insert(field, index);
    }
    return (*it)->value(fold(value), -1);
}

bool WorkTable::locate(const QString &fieldName, const QString &value)
{
    const int row = find(fieldIndex(fieldName), value);
    if (row < 0)
        return false;
    m_eof = false;
    moveTo(row);
    return true;
}

void WorkTable::disableControls()
{
    ++m_suspended;
}

void WorkTable::enableControls()
{
    // Only the outermost enable resumes, and enables beyond the disables are ignored; cursorMoved
    // follows so bound grids catch up with moves made while suspended.
    if (m_suspended > 0 && --m_suspended == 0) {
        emit controlsResumed();
        emit cursorMoved(m_cursor);
    }
}
