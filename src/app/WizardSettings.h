#pragma once

#include <QByteArray>
#include <QString>

// What the wizard remembers between sessions, to offer it next time: the last database path,
// spreadsheet folder, template, start row and key separator, and the window's geometry. Kept in wizard.ini in the user's
// configuration folder (apart from the connection settings, which hold a password).
struct WizardSettings
{
    QString databasePath;
    QString spreadsheetFolder;
    QString templateName;
    int startRow = 0; // 0: none remembered
    QString keySeparator;
    // The window's place and size, and the split between the mapping and the sheet.
    QByteArray windowGeometry;
    QByteArray splitterState;

    static QString path();
    static WizardSettings load();
    // After step 1 has been left.
    static void rememberSources(const QString &databasePath, const QString &spreadsheetFolder);
    // After a successful read; an empty template name means none was chosen.
    static void rememberMapping(const QString &templateName, int startRow, const QString &keySeparator);
    // When the window closes.
    static void rememberLayout(const QByteArray &windowGeometry, const QByteArray &splitterState);
};
