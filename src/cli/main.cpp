#include "Commands.h"

#include "base/Error.h"

#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const char *kUsage =
    "Usage: personnel-import-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  cells FILE      print every cell of the first sheet as displayed, tab-separated\n"
    "  read FILE       build the staging table as the wizard would and print it\n"
    "  import FILE     import the sheet into an access-control database\n"
    "\n"
    "Run 'personnel-import-cli COMMAND --help' for the options of a command.\n"
    "\n"
    "Example:\n"
    "  personnel-import-cli cells staff.xlsx\n";
}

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
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        (args.isEmpty() ? err : out) << kUsage;
        return args.isEmpty() ? 2 : 0;
    }
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("cells"))
            return RunCellsCommand(args);
        if (command == QLatin1String("read"))
            return RunReadCommand(args);
        if (command == QLatin1String("import"))
            return RunImportCommand(args);
    } catch (const AppError &e) {
        err << e.message() << "\n";
        return 1;
    }
    err << "Unknown command: " << command << "\n\n" << kUsage;
    return 2;
}
