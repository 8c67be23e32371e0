// Input: a whole file, read as a workbook and as a templates file. The seeds are delimited text,
// web pages and SpreadsheetML 2003: the formats told from text.
#include "FuzzSupport.h"
#include "staging/TemplatesFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = fuzz::ScratchPath(".csv");
    fuzz::WriteFile(path, bytes);
    fuzz::ReadAll(path);
    try {
        TemplatesFile templates(path);
        (void)templates.templateNames();
        for (const QString &name : templates.templateNames())
            for (int k = 1; k <= 100; ++k)
                (void)templates.value(name, QString::number(k));
    } catch (const AppError &) {
    }
    return 0;
}
