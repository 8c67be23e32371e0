#pragma once

#include "db/Database.h"

#include <QList>
#include <QString>
#include <QStringList>

// The rows of a select with every cell in its plain text form (NULL as the empty text), for
// comparing with expected texts.
QList<QStringList> textRows(Database &db, const QString &sql, const SqlParams &params = {});

// A fresh development database on the local server, made from db/ with the given key-table
// version (1: FB_KEY without ID, 2: with ID), in a temporary folder the server can write, with
// the root department 1001 that every installation has.
// Dropped when the object goes; close every connection to it first.
// Connect with Database::connect(path()) (the default settings are the test server's).
class TestDatabase
{
public:
    explicit TestDatabase(int keyVersion = 2);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    QString path() const { return m_path; }
    int keyVersion() const { return m_keyVersion; }
    ConnectionSettings settings() const { return m_settings; }
    // Runs an isql script connected to this database (schema changes of a test); AppError with
    // isql's output when it fails. The password travels on isql's standard input.
    void runScript(const QString &script) const;

private:
    QString m_path;
    int m_keyVersion;
    ConnectionSettings m_settings;
};
