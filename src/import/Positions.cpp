/*
 * Makes sure each name of a list has a row in a dictionary table, and records each name with its
 * id in a work table in list order. Each name is looked up by name; when none is found, it is
 * inserted under a fresh identifier from newId(). Positions and departments share this loop and
 * differ only in their lookup and insert statements. The work is committed once at the end, or at
 * a cancellation.
 */
#include "Positions.h"

#include "Identifiers.h"
#include "base/Progress.h"
#include "db/Database.h"
#include "staging/WorkTable.h"

#include <QVariantList>

namespace {

struct Dictionary
{
    const char *lookup;
    const char *insert;
};

const Dictionary kPositions = {"select id from FB_DOL where name = ?", "insert into FB_DOL (id,name) values (?,?)"};
const Dictionary kDepartments = {"select id from FB_POD where name = ?",
                                 "insert into FB_POD (id,PARENT,name) values (?,1001,?)"};

void importDictionary(const Dictionary &dict, const QStringList &names, WorkTable &ids, Database &db,
                    Progress &progress)
{
    const QString lookup = QString::fromLatin1(dict.lookup);
    const QString insert = QString::fromLatin1(dict.insert);
    progress.setPercent(0);
    const int n = int(names.size());
    for (int i = 0; i < n; ++i) {
        const QString &name = names.at(i);
        QString id = db.selectValue(lookup, {name}, QStringLiteral("id"));
        // An empty result means no row matched, so the name is inserted and the new id is the one
        // recorded.
        if (id.isEmpty()) {
            const qint64 assigned = newId();
            id = QString::number(assigned);
            db.execute(insert, {assigned, name});
        }
        ids.append();
        ids.setText(0, id);
        ids.setText(1, name);
        ids.post();
        // The percent is taken before the step counts, so four names report 0, 25, 50 and 75. An
        // empty list never reaches this division.
        progress.setPercent(double(i) * 100.0 / double(n));
        if (progress.isCancelled()) {
            // Committing before the throw keeps the names inserted so far.
            db.commit();
            throw Cancelled();
        }
    }
    db.commit();
}

} // namespace

void importPositions(const QStringList &names, WorkTable &positionIDs, Database &db, Progress &progress)
{
    importDictionary(kPositions, names, positionIDs, db, progress);
}

void importDepartments(const QStringList &names, WorkTable &departmentIDs, Database &db, Progress &progress)
{
    importDictionary(kDepartments, names, departmentIDs, db, progress);
}
