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
};

// How many of a sheet's first rows are searched for the header.
inline constexpr int kHeaderSearchRows = 10;

// Looks for the header among the first rows (as displayed, the first list is sheet row 1, its
// first text column A) and maps each column whose heading names an attribute. The header is
// the row naming the most attributes, at least two (or one, when it is the row's only text);
// the earliest such row wins a tie. A column naming an attribute already taken by a column to
// its left stays unmapped.
HeaderMappingProposal proposeMapping(const QList<QStringList> &firstRows);

// The attribute a heading names, if any. Letter case, "ё"/"е", punctuation, extra
// blanks and a leading number ("3. Отдел") do not matter.
std::optional<Attribute> attributeForHeader(const QString &heading);

// The spellings an attribute is recognised by, its own name first.
QStringList headerSpellings(Attribute attribute);
