#pragma once

#include <QStringList>

class Database;
class Progress;
class WorkTable;

// Make sure every name of the list exists in FB_DOL (FB_POD), inserting the missing ones under
// a new identifier, and record each name with its id in the work table, in list order.
// Lookups and inserts that the database rejects end the phase with its error.
void importPositions(const QStringList &names, WorkTable &positionIDs, Database &db, Progress &progress);
void importDepartments(const QStringList &names, WorkTable &departmentIDs, Database &db, Progress &progress);
