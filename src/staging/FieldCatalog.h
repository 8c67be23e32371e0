#pragma once

#include "staging/WorkTable.h"

#include <QString>
#include <QStringList>
#include <memory>

// The seventeen attributes a spreadsheet column can be mapped to. Their names are also the
// names of the staging table's fields.
namespace Attr {
inline const QString LastName = QStringLiteral("ФАМИЛИЯ");
inline const QString FirstName = QStringLiteral("ИМЯ");
inline const QString Patronymic = QStringLiteral("ОТЧЕСТВО");
inline const QString PersonnelNumber = QStringLiteral("ТАБЕЛЬНЫЙ НОМЕР");
inline const QString Position = QStringLiteral("ДОЛЖНОСТЬ");
inline const QString Department = QStringLiteral("ПОДРАЗДЕЛЕНИЕ");
inline const QString Property1 = QStringLiteral("СВОЙСТВО 1");
inline const QString Property2 = QStringLiteral("СВОЙСТВО 2");
inline const QString Property3 = QStringLiteral("СВОЙСТВО 3");
inline const QString Property4 = QStringLiteral("СВОЙСТВО 4");
inline const QString Guest = QStringLiteral("ГОСТЬ");
inline const QString Key = QStringLiteral("КЛЮЧ");
inline const QString Expiry = QStringLiteral("СРОК ДЕЙСТВИЯ");
inline const QString StartDate = QStringLiteral("ДАТА НАЧАЛА ДЕЙСТВИЯ");
inline const QString Schemes = QStringLiteral("СХЕМЫ ДОСТУПА");
inline const QString Balance = QStringLiteral("БАЛАНС");
inline const QString FullName = QStringLiteral("ФИО"); // split into 1-3 where those are not mapped
}

// The seventeen names in ID order (ID 1 is the first).
const QStringList &attributeNames();

// FieldCatalog: fields ID (integer), NAME (text 500), FLEN (integer), seventeen rows.
std::unique_ptr<WorkTable> createFieldCatalog();

// Name of the attribute with the given ID (decimal text); empty text when there is none.
// Leaves the catalogue's cursor on the row found.
QString attributeName(WorkTable &catalog, const QString &id);
// Length of the attribute's staging field; 0 when there is no such ID.
int attributeLength(WorkTable &catalog, const QString &id);
