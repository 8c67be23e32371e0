#pragma once

#include "staging/ColumnMap.h"
#include "staging/TextHash.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// One staged sheet row as the import consumes it. Names and the key are trimmed of blanks and
// control characters; position, department, properties, personnel number and balance are kept
// as staged (the dictionaries compare names exactly as staged); guest, expiry and start date
// carry their defaults when empty.
struct StagedPerson
{
    int row = 0; // the sheet's row number
    QString lastName, firstName, patronymic;
    QString stagedLastName, stagedFirstName, stagedPatronymic; // as staged
    QString personnelNumber;
    QString position, department;
    QString properties[4];
    QString guest;      // "0" when empty
    QString key;        // trimmed; empty: no card
    QString stagedKey;  // as staged, as the reports show it
    QString expiry;     // "01.01.1900" when empty
    QString startDate;  // today when empty
    QString schemes;    // the comma-separated list as staged
    QString balance;
    // False for a row that names nobody (no last and no first name).
    bool namesPerson = false;
    // Every mapped cell of the row is empty: the import skips it without a word.
    bool blank = true;
};

// The staged rows with what the import needs to know about the mapping: a plain value, built
// once (on whichever thread reads the sheet) and then only read. The texts are kept once per
// mapped attribute, whole, as staged (a sheet of 100 000 rows is held without a copy per row of
// the attributes it does not have); each row's StagedPerson is assembled from them on request.
class StagedSheet
{
public:
    // A sheet with no mapped column and no row.
    StagedSheet() : m_columns(size_t(kAttributeCount)) {}
    int size() const { return int(m_rows.size()); }
    // The sheet's row number of a staged row.
    int rowNumber(int index) const { return m_rows[size_t(index)]; }
    StagedPerson person(int index) const;
    bool isBlank(int index) const { return m_flags[size_t(index)] & kBlank; }
    // One staged text, as read; empty for an attribute the sheet does not map.
    QString text(int index, Attribute attribute) const;

    // The mapped columns read, in map order (a column may feed two attributes).
    const QList<MappedColumn> &mapped() const { return m_mapped; }
    bool isMapped(Attribute attribute) const { return m_mappedSet & (1u << attributeNumber(attribute)); }
    // The surname comes from a column of its own or from a full-name column.
    bool mapsSurname() const;
    // "C (attribute name)": where a value came from, for messages; the attribute alone when unmapped.
    QString columnLabel(Attribute attribute) const;
    // Rows that name somebody.
    int nonBlankRows() const;
    // One attribute's texts down the sheet, as staged; empty when it is not mapped.
    QStringList values(Attribute attribute) const;
    // As values(), but a text the sheet keeps once (names, positions, departments, dates, scheme
    // lists) comes once, at its first row, and an empty one not at all: the same distinct texts
    // in the same order of first appearance, without a text made per row.
    QStringList firstOccurrences(Attribute attribute) const;

private:
    friend class StagedSheetBuilder;
    enum : std::uint8_t { kBlank = 1, kNamesPerson = 2 };
    // One attribute's texts down the sheet. Texts that repeat (names, positions, dates, scheme
    // lists) are kept once each and referred to by number; the others follow one another in a
    // single buffer, each row ending where the next begins: no string object per cell. That
    // buffer holds a byte per character until a text needs more (digits, keys, phone numbers).
    struct Column
    {
        bool repeats = false;
        bool wide = false;                // the texts are in chars, not in narrow
        std::vector<std::uint32_t> byRow; // repeats: the text's number; else: where the row's text ends
        std::vector<QString> distinct;    // repeats: the texts, the first one empty
        QByteArray narrow;                // the others while every character is Latin-1
        QString chars;                    // the others once one is not
        qsizetype length() const { return wide ? chars.size() : narrow.size(); }
    };
    const Column &column(Attribute attribute) const { return m_columns[size_t(attributeNumber(attribute) - 1)]; }
    void prefetchAhead(int index) const;
    QList<MappedColumn> m_mapped;
    std::uint32_t m_mappedSet = 0; // bit n: attribute n is mapped
    std::vector<int> m_rows;
    std::vector<std::uint8_t> m_flags;
    // By attribute number - 1; empty for an attribute the sheet does not map.
    std::vector<Column> m_columns;
    QString m_today;
};

// Fills a StagedSheet row by row. Values repeated down a column (names, positions, departments,
// dates, scheme lists) share one text.
class StagedSheetBuilder
{
public:
    // The columns read, in map order; each attribute at most once.
    explicit StagedSheetBuilder(const QList<MappedColumn> &mapped);
    void reserveRows(int rows);
    // A new row, with every attribute empty until set.
    void appendRow(int rowNumber);
    // Sets an attribute of the last row appended; one the sheet does not map is ignored.
    void setText(Attribute attribute, const QString &text);
    int rowCount() const { return m_sheet.size(); }
    // The sheet, with what each row names worked out; the builder is empty afterwards.
    StagedSheet finish();

private:
    StagedSheet m_sheet;
    // A repeating column's numbers by their text's hash, in one array with open addressing: a
    // look-up reads one place and, on a match, the text in the column's list. Number 0, the
    // empty text, marks a free place (an empty text is never looked up).
    struct Numbers
    {
        HashPlaces places; // by the texts' hashes
        // The kept texts last met, by the address of their characters: a cell handed the very
        // string a kept text is (the reader shares the texts that repeat) is numbered without
        // hashing it. Only addresses the column's list holds are here, so none is reused.
        struct Known
        {
            const QChar *data = nullptr;
            qsizetype size = 0;
            std::uint32_t number = 0;
        };
        static constexpr size_t kKnown = 256; // a power of two
        std::vector<Known> known;
        std::uint32_t numberOf(const QString &text, std::vector<QString> &distinct);
        void remember(const QString &kept, std::uint32_t number);
        void forget(const QChar *data);
    };
    std::vector<Numbers> m_numbers; // by attribute number - 1, for the repeating ones
};

// "A", "B", ... "AA" for a 1-based column number.
QString columnLetters(int column);
