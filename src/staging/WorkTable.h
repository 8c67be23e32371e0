#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>
#include <memory>
#include <vector>

// An in-memory table of named integer and length-limited text fields with one cursor.
// Rows are appended, then posted; texts longer than their field are cut when posted.
// Field names are unique without regard to letter case (Cyrillic included).
class WorkTable : public QObject
{
    Q_OBJECT

public:
    enum class FieldType { Integer, Text };
    struct Field
    {
        QString name;
        FieldType type = FieldType::Text;
        int maxLength = 0;
    };

    explicit WorkTable(QObject *parent = nullptr);
    ~WorkTable() override;

    // Definition, before create().
    void addIntegerField(const QString &name);
    void addTextField(const QString &name, int maxLength);
    // Fails on an empty or repeated field name; the table is then not usable.
    void create();
    bool isCreated() const { return m_created; }

    int fieldCount() const { return int(m_fields.size()); }
    const Field &field(int index) const { return m_fields.at(size_t(index)); }
    QStringList fieldNames() const;
    // -1 when the table has no such field ("find field").
    int findField(const QString &name) const;
    // An error when the table has no such field ("field by name").
    int fieldIndex(const QString &name) const;

    // Makes room for this many rows in all, so that a large table is not copied as it grows.
    void reserveRows(int rows);
    // Appending: the new row becomes current; set its fields, then post.
    void append();
    void setText(int field, const QString &value);
    void setText(const QString &fieldName, const QString &value) { setText(fieldIndex(fieldName), value); }
    void setInteger(int field, int value);
    void setInteger(const QString &fieldName, int value) { setInteger(fieldIndex(fieldName), value); }
    void post();
    // Makes the current row editable again; post() stores the changes.
    void edit();
    // Clears a field of the row being appended or edited: it reads as empty / 0 again.
    void setNull(int field);
    // Appends a row with the given texts, field by field from the first, and posts it.
    void appendRow(const QStringList &texts);

    // Cursor.
    int recordCount() const { return m_rowCount; }
    bool isEmpty() const { return m_rowCount == 0; }
    void first();
    void next();
    void last();
    bool eof() const { return m_eof || m_rowCount == 0; }
    int recNo() const { return m_cursor + 1; } // 1-based; 0 when the table is empty
    int cursor() const { return m_cursor; }    // 0-based; -1 when empty
    void setCursor(int row);

    // Values of the current row.
    QString text(int field) const { return text(m_cursor, field); }
    QString text(const QString &fieldName) const { return text(m_cursor, fieldIndex(fieldName)); }
    int integer(int field) const { return integer(m_cursor, field); }
    int integer(const QString &fieldName) const { return integer(m_cursor, fieldIndex(fieldName)); }
    bool isNull(int field) const { return isNull(m_cursor, field); }
    // Values of any row: a never-set field reads as empty text, an integer as 0.
    QString text(int row, int field) const;
    int integer(int row, int field) const;
    bool isNull(int row, int field) const;

    // Moves to the first row whose field equals the value in full, letter case ignored.
    // Leaves the cursor where it was and returns false when none does. Indexed: O(1).
    bool locate(const QString &fieldName, const QString &value);
    // The row that locate would move to, or -1; the cursor is not moved.
    int find(int field, const QString &value) const;

    // Grids bound to the table do not follow it while updates are suspended; nests.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_suspended > 0; }

    // Folds a text for case-insensitive comparison of field names and values.
    static QString fold(const QString &text) { return text.toCaseFolded(); }

signals:
    void rowsAppended(int first, int last);
    void rowChanged(int row);
    void cursorMoved(int row);
    void controlsResumed();

private:
    // A cell is one 64-bit word: a view of its text in the byte store, or a number, never a
    // string object of its own (a staged sheet of a million cells would otherwise spend most of
    // its memory on string headers). Texts of Latin-1 characters (digits, dates, codes) are
    // stored a byte per character, others as UTF-16.
    using Slot = quint64;
    enum SlotKind : quint64 { Unset = 0, Latin1Text = 1, Utf16Text = 2, Number = 3 };
    static constexpr int kKindShift = 62;
    static constexpr int kLengthShift = 38;
    static constexpr quint64 kOffsetMask = (quint64(1) << kLengthShift) - 1;
    static constexpr qsizetype kMaxStoredLength = (1 << 24) - 1; // characters a cell keeps
    // The byte store: blocks of kBlockBytes; a longer text gets a block of its own.
    static constexpr qint64 kBlockBytes = 2 << 20;
    static SlotKind kindOf(Slot s) { return SlotKind(s >> kKindShift); }
    Slot &slot(int row, int field) { return m_slots[size_t(row) * m_fields.size() + size_t(field)]; }
    const Slot *slotAt(int row, int field) const;
    QString slotText(Slot s) const;
    Slot storeText(QStringView text);
    char *reserveBytes(qint64 bytes, qint64 alignment, qint64 &offset);
    void checkField(int field) const;
    void moveTo(int row);

    std::vector<Field> m_fields;
    QHash<QString, int> m_fieldByName;
    bool m_created = false;
    std::vector<Slot> m_slots;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    qint64 m_blockUsed = kBlockBytes; // bytes used in the last block
    int m_rowCount = 0;
    int m_cursor = -1;
    bool m_eof = true;
    bool m_pending = false;
    bool m_editing = false;
    int m_suspended = 0;
    // Per field: folded value -> first row holding it. Built on first use, kept up to date on post.
    mutable QHash<int, std::shared_ptr<QHash<QString, int>>> m_index;
};
