// Input: the body of a web page (put after "<html><body>", so that the page reader takes it
// whatever it holds): tables, nested tables, spans, entities, encodings; read whole.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes("<html><body>");
    bytes.append(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = fuzz::ScratchPath(".html");
    fuzz::WriteFile(path, bytes);
    fuzz::ReadAll(path);
    return 0;
}
