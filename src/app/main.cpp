#include "CommandLine.h"
#include "ImportWizard.h"
#include "StagingPreview.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {
void describeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Загрузка персонала из файла Excel в базу контроля доступа"));
    parser.addHelpOption();
    addStartupOptions(parser);
}
}

int main(int argc, char **argv)
{
    // The program runs under the Russian locale before anything else exists.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    // --help is answered before the window system is needed, so it works without a display.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "-?") {
            QCoreApplication core(argc, argv);
            QCommandLineParser help;
            describeCommandLine(help);
            help.process(core); // prints the help and exits
        }
    }

    QApplication app(argc, argv);

    // Standard buttons ("Да", "Нет") and dialogs in Russian.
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
