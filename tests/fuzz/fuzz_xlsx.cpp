// Input: the sheet XML, then optionally (after a 0x01 byte each) the shared strings, the styles
// and the workbook part; they are packed into an .xlsx and read whole.
#include "FuzzSupport.h"

namespace {
const char *kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzz::Parts(data, size, 4);
    const QString path = fuzz::ScratchPath(".xlsx");
    int error = 0;
    // Truncating clears whatever an earlier input left in the archive at this per-process path.
    // Failing to create the scratch archive is a fault of the test machine, not of the reader, so
    // the harness aborts.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        abort();
    fuzz::ZipAdd(z, "_rels/.rels",
                 QByteArray("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"") + kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // rId1 here must be the r:id that the default workbook part names. A fuzzed workbook part, the
    // fourth part, may refer to anything.
    fuzz::ZipAdd(z, "xl/_rels/workbook.xml.rels",
                 QByteArray("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"") + kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                            "<Relationship Id=\"rId2\" Type=\"" + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                            "<Relationship Id=\"rId3\" Type=\"" + kRel + "/styles\" Target=\"styles.xml\"/></Relationships>");
    fuzz::ZipAdd(z, "xl/worksheets/sheet1.xml", parts.value(0));
    // The strings and styles relationships are listed even when these parts are absent, so the
    // reader also meets relationships whose targets are missing.
    if (parts.size() > 1)
        fuzz::ZipAdd(z, "xl/sharedStrings.xml", parts[1]);
    if (parts.size() > 2)
        fuzz::ZipAdd(z, "xl/styles.xml", parts[2]);
    // Without a fourth part, the workbook lists a single sheet "A" bound to rId1, so the fuzzed
    // sheet XML is what gets read.
    fuzz::ZipAdd(z, "xl/workbook.xml",
                 parts.size() > 3 ? parts[3]
                                  : QByteArray("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                               "xmlns:r=\"") + kRel + "\"><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    // A failed close discards the handle and skips the input without counting it as a finding.
    if (zip_close(z) != 0) {
        zip_discard(z);
        return 0;
    }
    fuzz::ReadAll(path);
    return 0;
}
