#include "CommandLine.h"
#include "Commands.h"
#include "PdfReportModule.h"

#include "base/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only the PDF report is painted, with fonts that a GUI application object sets up; a run that
// writes none starts without them, and without loading the libraries that paint.
bool asksForPdfReport(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--report") == 0 || std::strncmp(argv[i], "--report=", 9) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Painting the PDF report needs a GUI application object; no display is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Batch runs (cron, ssh, CI) often have no session folder; make the private one Qt would
    // fall back to, so it does not warn about it on every run.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray dir = QDir::tempPath().toLocal8Bit() + "/runtime-" + QByteArray::number(uint(getuid()));
        struct stat info;
        if ((mkdir(dir.constData(), 0700) == 0 || stat(dir.constData(), &info) == 0) && stat(dir.constData(), &info) == 0
            && info.st_uid == getuid() && (info.st_mode & 0777) == 0700)
            qputenv("XDG_RUNTIME_DIR", dir);
    }
    if (asksForPdfReport(argc, argv)) {
        try {
            PdfReportModule::load();
        } catch (const AppError &e) {
            std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
            return ExitFailed;
        }
        return PdfReportModule::runWithGuiApplication(argc, argv, runCommandLine);
    }
    QCoreApplication app(argc, argv);
    return runCommandLine(app.arguments().mid(1));
}
