#include "PdfReportModule.h"

#include "base/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

struct Module
{
    QLibrary library;
    PdfRunWithGuiApplication runWithGuiApplication = nullptr;
    PdfWriteErrorReport writeErrorReport = nullptr;
};

Module &module()
{
    static Module loaded;
    return loaded;
}

// Beside the program in a build folder; under lib/personnel-import once installed.
QStringList candidatePaths()
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QDir folder = QFileInfo(program).absoluteDir();
    const QString name = QStringLiteral(PI_PDF_MODULE_NAME);
    return {folder.filePath(name), QDir::cleanPath(folder.filePath(QStringLiteral("../lib/personnel-import/") + name))};
}

} // namespace

namespace PdfReportModule {

void load()
{
    Module &m = module();
    if (m.library.isLoaded())
        return;
    QStringList tried;
    for (const QString &path : candidatePaths()) {
        if (!QFileInfo::exists(path))
            continue;
        m.library.setFileName(path);
        if (!m.library.load()) {
            tried << m.library.errorString();
            continue;
        }
        m.runWithGuiApplication =
            reinterpret_cast<PdfRunWithGuiApplication>(m.library.resolve(kPdfRunWithGuiApplication));
        m.writeErrorReport = reinterpret_cast<PdfWriteErrorReport>(m.library.resolve(kPdfWriteErrorReport));
        if (m.runWithGuiApplication && m.writeErrorReport)
            return;
        tried << QStringLiteral("%1: в модуле нет нужных функций").arg(path);
        m.library.unload();
    }
    if (tried.isEmpty())
        tried << QStringLiteral("файл не найден ни в одном из мест: %1").arg(candidatePaths().join(QStringLiteral(", ")));
    throw AppError(QStringLiteral("Отчет в PDF не может быть записан: не загружается модуль отчета %1 (%2)")
                       .arg(QStringLiteral(PI_PDF_MODULE_NAME), tried.join(QStringLiteral("; "))));
}

int runWithGuiApplication(int &argc, char **argv, Body body)
{
    load();
    return module().runWithGuiApplication(&argc, argv, body);
}

void writeErrorReport(const QString &path, const ImportResult &result, const RunSettings &settings)
{
    load();
    QString error;
    if (!module().writeErrorReport(&path, &result, &settings, &error))
        throw AppError(error);
}

} // namespace PdfReportModule
