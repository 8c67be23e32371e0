#include "CommandLine.h"
#include "ImportWizard.h"
#include "StagingPreview.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>

#include <cstdio>

namespace {
void describeCommandLine(QCommandLineParser &parser)
{
    addHelpOption(parser);
    addStartupOptions(parser);
}
} // namespace

int main(int argc, char **argv)
{
    // The program runs under the Russian locale before anything else exists.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    // --help is answered before the window system is needed, so it works without a display.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "-?") {
            QTextStream(stdout) << startupHelpText();
            return 0;
        }
        if (arg == "--")
            break;
    }

    QApplication app(argc, argv);

    // Qt's own texts in Russian: standard buttons ("Да", "Нет"), the file and print dialogs, the
    // command line's errors. Without the translations (qt6-translations-l10n) they stay English.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);

    QCommandLineParser parser;
    describeCommandLine(parser);
    parser.process(app);

    ImportWizard wizard;
    StagingPreview preview(wizard.stagingModel());
    wizard.setPreviewWindow(&preview);
    applyStartupOptions(parser, wizard);
    wizard.show();
    return app.exec();
}
