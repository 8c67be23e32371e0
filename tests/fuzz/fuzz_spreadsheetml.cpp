// Input: what follows the <Workbook> start tag of a SpreadsheetML 2003 file (styles, worksheets,
// tables, rows, cells, formulas in either dialect); read whole through the number formats.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes("<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                     "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">");
    bytes.append(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = fuzz::ScratchPath(".xml");
    fuzz::WriteFile(path, bytes);
    fuzz::ReadAll(path);
    return 0;
}
