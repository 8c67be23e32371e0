#include "ImportRun.h"

#include "Identifiers.h"
#include "Keys.h"
#include "Personnel.h"
#include "Positions.h"
#include "RunTables.h"
#include "base/Error.h"
#include "staging/FieldCatalog.h"
#include "db/Database.h"
#include "staging/StagingQueries.h"

namespace {

void purgePersonnel(Database &db)
{
    // Cards first, the dictionaries the people point at after them.
    for (const char *table : {"FB_KEY", "FB_KEY_H", "FB_USR", "FB_DOL", "FB_POD", "FB_TDG"})
        db.execute(QStringLiteral("delete from ") + QLatin1String(table));
    db.commit();
}

// New rows must never take an id already in use, whatever the clock says.
void raiseIdentifierFloor(Database &db)
{
    qint64 floor = 0;
    for (const char *select :
         {"select max(id) m from FB_DOL", "select max(id) m from FB_POD", "select max(ID) m from FB_USR"}) {
        const QString text = db.selectValue(QString::fromLatin1(select), {}, QStringLiteral("m"));
        if (text.isEmpty())
            continue;
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (!ok)
            throw AppError(QStringLiteral("Не удалось прочитать наибольший идентификатор: %1").arg(text));
        floor = qMax(floor, value);
    }
    globalIdGenerator().raiseFloor(floor);
}

void fillCardHistory(Database &db)
{
    const QChar cr(13);
    QString sql;
    if (db.keyTableVersion() == 1) {
        sql = QStringLiteral("insert into FB_KEY_H (UID,ATT,USR,USR_FN) ") + cr
            + QStringLiteral("select t.UID,t.GDATE,t.GUID,t.FIO from (SELECT a.UID,a.GDATE,a.GUID,b.FIO FROM FB_KEY a ")
            + cr
            + QStringLiteral("inner join FB_USR b on b.ID = a.GUID ) t left join FB_KEY_H k on t.UID = k.UID and "
                             "t.GUID = k.USR where k.UID is null");
    } else {
        sql = QStringLiteral("insert into FB_KEY_H (UID,ATT,USR,USR_FN,ID) ") + cr
            + QStringLiteral("select t.UID,t.GDATE,t.GUID,t.FIO,t.ID from (SELECT a.UID,a.GDATE,a.GUID,b.FIO,a.ID FROM "
                             "FB_KEY a ")
            + cr
            + QStringLiteral("inner join FB_USR b on b.ID = a.GUID ) t left join FB_KEY_H k on t.ID = k.ID and "
                             "t.GUID = k.USR where k.ATT is null");
    }
    db.execute(sql);
    db.commit();
}

QString Count(Database &db, const char *table)
{
    return db.selectValue(QStringLiteral("select count(*) c from ") + QLatin1String(table), {}, QStringLiteral("c"));
}

} // namespace

ImportResult runImport(Database &db, WorkTable *excelData, bool purge, ImportHooks &hooks)
{
    // Without a staging table there is nothing to import, and above all nothing may be deleted.
    if (!excelData || !excelData->isCreated())
        throw AppError(QStringLiteral("Нет данных для загрузки: сначала прочитайте файл Excel."));

    if (purge)
        purgePersonnel(db);
    raiseIdentifierFloor(db);

    ImportResult result;
    result.positionIDs = createIdNameTable();
    result.departmentIDs = createIdNameTable();
    result.rowUserIDs = createIdNameTable();
    result.schemeErrors = createSchemeErrors();
    result.rowErrors = createRowErrors();

    try {
        hooks.setStatus(QStringLiteral("Загрузка должностей"));
        importPositions(uniqueValues(*excelData, Attr::Position), *result.positionIDs, db, hooks);
        hooks.setStatus(QStringLiteral("Загрузка подразделений"));
        importDepartments(uniqueValues(*excelData, Attr::Department), *result.departmentIDs, db, hooks);
        hooks.setStatus(QStringLiteral("Загрузка сотрудников"));
        importPeople(*excelData, *result.rowUserIDs, *result.schemeErrors, *result.rowErrors, *result.positionIDs,
                      *result.departmentIDs, db, hooks);
        hooks.setStatus(QStringLiteral("Загрузка ключей"));
        importCards(*excelData, *result.rowUserIDs, *result.rowErrors, db, hooks);
        fillCardHistory(db);
    } catch (const AppError &error) {
        // A person is written by a block the database layer reads like a select, so the
        // pending group may hold writes it does not know of: what was done stays done.
        try {
            db.commit();
        } catch (const AppError &commitError) {
            throw AppError(error.message() + QLatin1Char('\n') + commitError.message());
        }
        throw;
    }

    result.dbDepartments = Count(db, "FB_POD");
    result.dbPositions = Count(db, "FB_DOL");
    result.dbPeople = Count(db, "FB_USR");
    result.dbCards = Count(db, "FB_KEY");
    db.commit();
    return result;
}
