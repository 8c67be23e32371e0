// Input: a whole file, read as a workbook (the seeds are .xls files: the compound-file
// container and the BIFF8 records are what this explores).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::ScratchPath(".xls");
    fuzz::WriteFile(path, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    fuzz::ReadAll(path);
    return 0;
}
