#pragma once

#include <QStringList>

struct ImportResult;
struct RunSettings;

// The PDF report is painted with Qt Gui, which the command line does not load unless a report
// is asked for: its libraries cost every run several milliseconds to load and bind. They come
// with a module of their own, loaded once the command line asks for --report.
namespace PdfReportModule {

// The command line's body, run under the module's GUI application object.
using Body = int (*)(const QStringList &arguments);

// Loads the module from beside the program or from its installed folder; AppError when it
// cannot be loaded.
void load();
// Runs body with a GUI application made from argc and argv (fonts for painting, no display),
// loading the module first if need be.
int runWithGuiApplication(int &argc, char **argv, Body body);
// As WriteErrorReportPdf, through the module (loaded first if need be).
void writeErrorReport(const QString &path, const ImportResult &result, const RunSettings &settings);

} // namespace PdfReportModule

// What the module exports, by these C names. Errors come back as text, not as exceptions.
extern "C" {
using PdfRunWithGuiApplication = int (*)(int *argc, char **argv, PdfReportModule::Body body);
using PdfWriteErrorReport = bool (*)(const QString *path, const ImportResult *result, const RunSettings *settings,
                                     QString *error);
}
inline constexpr const char *kPdfRunWithGuiApplication = "personnel_import_pdf_run_with_gui_application";
inline constexpr const char *kPdfWriteErrorReport = "personnel_import_pdf_write_error_report";
