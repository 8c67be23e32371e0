#pragma once

#include "staging/ColumnMap.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Mapping proposed from a sheet's header row.
struct HeaderMappingProposal
{
    int headerRow = 0;              // sheet row of the header, 1-based; 0: none found
    QList<MappedColumn> columns; // in column order
    QStringList headings;        // the header row's texts, the first for column A
};

// A mapped column whose heading says it holds something else.
struct HeaderConflict
{
    int column = 0;
    QString heading;
    Attribute mapped = Attribute::LastName;
    std::optional<Attribute> named; // what the heading names; none: the row number ("№")
};

// How many of a sheet's first rows are searched for the header.
inline constexpr int kHeaderSearchRows = 10;

// Looks for the header among the first rows (as displayed, the first list is sheet row 1, its
// first text column A) and maps each column whose heading names an attribute. The header is
// the row naming the most attributes, at least two (or one, when it is the row's only text);
// the earliest such row wins a tie. A column naming an attribute already taken by a column to
// its left stays unmapped.
HeaderMappingProposal proposeMapping(const QList<QStringList> &firstRows);

// The mapped columns whose heading in the header row clearly names another attribute, or the
// rows' numbering ("№", "№ п/п"), in column order, a column once. A heading that names nothing
// known is no conflict, and without a header row there is none.
QList<HeaderConflict> headerConflicts(const HeaderMappingProposal &header, const QList<MappedColumn> &mapped);
// "A «№» — номер по порядку, сопоставлен ФАМИЛИЯ; B «ФИО» — ФИО, сопоставлен ИМЯ".
QString describeConflicts(const QList<HeaderConflict> &conflicts);
// "A, B, C".
QString conflictColumns(const QList<HeaderConflict> &conflicts);

// The attribute a heading names, if any. Letter case, "ё"/"е", punctuation, extra
// blanks and a leading number ("3. Отдел") do not matter.
std::optional<Attribute> attributeForHeader(const QString &heading);

// The spellings an attribute is recognised by, its own name first.
QStringList headerSpellings(Attribute attribute);
