#pragma once

#include <QString>

// Writes the benchmark's sheet of `people` rows: a heading row, then the 16 attribute columns in
// attribute order (column 1 = attribute 1), as an operator's personnel workbook holds them:
// personnel numbers as numbers shown with leading zeros, validity dates as date cells, cards in
// the dashed form. The same people, converted as the import would store them, go to `rowsPath`
// for the reference writer. Every card is distinct; names, positions and departments repeat.
void generateBenchSheet(int people, const QString &xlsxPath, const QString &rowsPath);

// The --map value that maps the sheet's columns: "1=1,2=2,…,16=16".
QString benchSheetMap();
