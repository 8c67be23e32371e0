/*
 * Builds the seventeen-row field catalogue, a WorkTable of ID, name and staging length, and looks
 * attributes up in it by ID text; the lookups move the table's cursor.
 */
#include "FieldCatalog.h"

const QStringList &attributeNames()
{
    static const QStringList names = {Attr::LastName,  Attr::FirstName, Attr::Patronymic, Attr::PersonnelNumber,
                                      Attr::Position,  Attr::Department, Attr::Property1, Attr::Property2,
                                      Attr::Property3, Attr::Property4, Attr::Guest,     Attr::Key,
                                      Attr::Expiry,    Attr::StartDate, Attr::Schemes,   Attr::Balance, Attr::FullName};
    return names;
}

std::unique_ptr<WorkTable> createFieldCatalog()
{
    auto table = std::make_unique<WorkTable>();
    table->addIntegerField(QStringLiteral("ID"));
    table->addTextField(QStringLiteral("NAME"), 500);
    table->addIntegerField(QStringLiteral("FLEN"));
    table->create();
    const QStringList &names = attributeNames();
    for (int k = 1; k <= names.size(); ++k) {
        const QString &name = names[k - 1];
        table->append();
        table->setInteger(0, k);
        table->setText(1, name);
        // The scheme list holds many names in one cell, the full name three parts of 50.
        table->setInteger(2, name == Attr::Schemes ? 2000 : name == Attr::FullName ? 150 : 50);
        table->post();
    }
    // Leaves the cursor on the first row after the fill.
    table->first();
    return table;
}

namespace {
bool locateId(WorkTable &catalog, const QString &id)
{
    bool ok = false;
    // Text that is not a whole number finds nothing, and "07" is looked up as "7".
    const int n = id.toInt(&ok);
    if (!ok)
        return false;
    return catalog.locate(QStringLiteral("ID"), QString::number(n));
}
}

QString attributeName(WorkTable &catalog, const QString &id)
{
    // Gives empty text when no ID matches, and attributeLength gives 0 in that case; column
    // indices 1 and 2 are NAME and FLEN.
    return locateId(catalog, id) ? catalog.text(1) : QString();
}

int attributeLength(WorkTable &catalog, const QString &id)
{
    return locateId(catalog, id) ? catalog.integer(2) : 0;
}
