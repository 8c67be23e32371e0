#include "Commands.h"

#include <QDir>
#include <QGuiApplication>

#include <sys/stat.h>
#include <unistd.h>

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
    return runCommandLine(app.arguments().mid(1));
}
