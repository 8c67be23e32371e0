// The module that paints PDF reports for the command line: the only part of it that needs Qt Gui.
#include "PdfReportModule.h"

#include "base/Error.h"
#include "report/ErrorReport.h"

#include <QGuiApplication>
#include <exception>
#include <new>

extern "C" {

Q_DECL_EXPORT int personnel_import_pdf_run_with_gui_application(int *argc, char **argv, PdfReportModule::Body body)
{
    // Painting the PDF report needs a GUI application object; no display is used.
    QGuiApplication app(*argc, argv);
    return body(app.arguments().mid(1));
}

Q_DECL_EXPORT bool personnel_import_pdf_write_error_report(const QString *path, const ImportResult *result,
                                                            const RunSettings *settings, QString *error)
{
    try {
        WriteErrorReportPdf(*path, *result, *settings);
        return true;
    } catch (const AppError &e) {
        *error = e.message();
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("Недостаточно памяти.");
    } catch (const std::exception &e) {
        *error = QStringLiteral("Внутренняя ошибка: %1").arg(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // extern "C"

static_assert(std::is_same_v<decltype(&personnel_import_pdf_run_with_gui_application), PdfRunWithGuiApplication>);
static_assert(std::is_same_v<decltype(&personnel_import_pdf_write_error_report), PdfWriteErrorReport>);
