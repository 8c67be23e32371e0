// Input: content.xml, then optionally (after a 0x01 byte each) styles.xml, whose data and cell
// styles give the values their number formats, and META-INF/manifest.xml; packed into an .ods
// with its mimetype and read whole.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzz::Parts(data, size, 3);
    const QString path = fuzz::ScratchPath(".ods");
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        abort();
    fuzz::ZipAdd(z, "mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    fuzz::ZipAdd(z, "content.xml", parts.value(0));
    if (parts.size() > 1)
        fuzz::ZipAdd(z, "styles.xml", parts[1]);
    if (parts.size() > 2)
        fuzz::ZipAdd(z, "META-INF/manifest.xml", parts[2]);
    if (zip_close(z) != 0) {
        zip_discard(z);
        return 0;
    }
    fuzz::ReadAll(path);
    return 0;
}
