#include "Keys.h"

#include "Blocks.h"
#include "CardNumber.h"
#include "RunTables.h"
#include "base/Error.h"
#include "staging/FieldCatalog.h"
#include "base/Progress.h"
#include "base/RegionalSettings.h"
#include "db/Database.h"
#include "staging/StagingQueries.h"
#include "staging/WorkTable.h"

#include <QDateTime>

KeyForms deriveKeyForms(const QString &stagedKey)
{
    KeyForms forms;
    const QString key = trimControl(stagedKey);
    QString dashed;
    try {
        if (!key.contains(QLatin1Char('-'))) {
            const DecimalCard decoded = decodeDecimalCard(key);
            forms.hex = decoded.hex;
            forms.dec = decoded.decimal;
            dashed = decoded.dashed;
        } else {
            // The same trimmed text the UID comes from is converted, so a trailing blank
            // in the cell does not spoil an otherwise good key.
            dashed = key;
            const QString numberText = keyPart(key, 2);
            qint32 number = 0;
            if (!parseInt32(numberText, &number))
                throw invalidIntegerError(numberText);
            const QString facilityText = keyPart(key, 1);
            qint32 facility = 0;
            if (!parseInt32(facilityText, &facility))
                throw invalidIntegerError(facilityText);
            forms.hex = keyPartsToHex(facility, number);
            bool hexOk = false;
            const quint64 value = forms.hex.toULongLong(&hexOk, 16);
            if (!hexOk)
                throw invalidIntegerError(forms.hex);
            forms.dec = QString::number(qint64(value));
        }
    } catch (const AppError &e) {
        forms.error = e.message();
        return forms;
    }
    forms.uid = keyPart(dashed, 1) + QLatin1Char('-') + keyPart(dashed, 2);
    forms.ok = true;
    return forms;
}

namespace {

// The existing-card test and the insert in one round trip; the card is inserted only when the
// test finds no row.
void writeCard(const QString &test, const QString &insert, const QString &uid, const QString &expiry,
              const QString &start, const QString &owner, const QString &block, const QString &guest,
              const QString &hex, const QString *dec, Database &db, const QString *noticeTime = nullptr)
{
    QStringList names{QStringLiteral("P_UID"),   QStringLiteral("P_EXPD"),  QStringLiteral("P_GDATE"),
                      QStringLiteral("P_GUID"),  QStringLiteral("P_FBLOCK"), QStringLiteral("P_INHEX"),
                      QStringLiteral("P_FLAG3"), QStringLiteral("P_ACKY")};
    QVariantList values{uid, expiry, start, owner, block, hex, guest, QString(QLatin1String(""))};
    if (dec) {
        names << QStringLiteral("P_ID");
        values << *dec;
    }
    QString notice;
    if (noticeTime) {
        // The change notice of the row rides in the same block, after the card's insert, so a
        // rejected insert still leaves no notice.
        names << QStringLiteral("P_TIME");
        values << *noticeTime;
        notice = QStringLiteral(
            " insert into fb_upd (type_upd,id_upd,flag_upd,time_upd) values(3,:P_ID, 1,:P_TIME);");
    }
    db.execute(Blocks::Inputs(names) + QStringLiteral(" as begin if (not exists (") + test
                  + QStringLiteral(")) then ") + insert + QStringLiteral(";") + notice + QStringLiteral(" end"),
              values);
}

const QString kTestV2 = QStringLiteral("select ID from FB_KEY where ID = :P_ID");
const QString kInsertV2 =
    QStringLiteral("INSERT INTO FB_KEY (UID,EXPD,GDATE,GUID,FBLOCK,TIP,INHEX,FLAG1,FLAG2,EXPT,FLAG3,FLAG4,"
                   "ACKY,ID)  VALUES (:P_UID,:P_EXPD,:P_GDATE,:P_GUID,:P_FBLOCK,1,:P_INHEX,255,0,1,:P_FLAG3,1,"
                   ":P_ACKY,:P_ID)");

} // namespace

void writeCardV1(const QString &uid, const QString &expiry, const QString &start, const QString &owner,
                const QString &block, const QString &guest, const QString &hex, Database &db)
{
    writeCard(QStringLiteral("select UID from FB_KEY where UID = :P_UID"),
             QStringLiteral("INSERT INTO FB_KEY (UID,EXPD,GDATE,GUID,FBLOCK,TIP,INHEX,FLAG1,FLAG2,EXPT,FLAG3,FLAG4,ACKY)  "
                            "VALUES (:P_UID,:P_EXPD,:P_GDATE,:P_GUID,:P_FBLOCK,1,:P_INHEX,255,0,1,:P_FLAG3,1,:P_ACKY)"),
             uid, expiry, start, owner, block, guest, hex, nullptr, db);
}

void importCards(WorkTable &excelData, WorkTable &rowUserIDs, WorkTable &rowErrors, Database &db, Progress &progress)
{
    progress.setPercent(0);
    excelData.disableControls();
    struct Resume
    {
        WorkTable &t;
        ~Resume() { t.enableControls(); }
    } resume{excelData};

    const int version = db.keyTableVersion();
    const int rows = excelData.recordCount();
    const int rowField = excelData.fieldIndex(QStringLiteral("id"));
    const QString block = QStringLiteral("0");
    excelData.first();
    for (int r = 0; r < rows; ++r) {
        excelData.setCursor(r);
        const QString stagedKey = stagedValue(Attr::Key, excelData);
        if (!stagedKey.isEmpty()) {
            const KeyForms forms = deriveKeyForms(stagedKey);
            const QString rowNumber = excelData.text(rowField);
            if (!forms.ok) {
                appendRowError(rowErrors, excelData.integer(rowField), stagedPersonName(excelData), stagedKey,
                               QStringLiteral("Ключ не распознан: %1").arg(forms.error));
            } else {
                const QString owner = firstNotEmpty(idByName(rowNumber, rowUserIDs), QStringLiteral("0"));
                const QString expiry = stagedValue(Attr::Expiry, excelData);
                const QString start = stagedValue(Attr::StartDate, excelData);
                const QString guest = stagedValue(Attr::Guest, excelData);
                if (version == 1) {
                    writeCardV1(forms.uid, expiry, start, owner, block, guest, forms.hex, db);
                } else {
                    // The card and the row's change notice in one round trip.
                    const QString now = RegionalSettings::current().formatDateTime(QDateTime::currentDateTime());
                    writeCard(kTestV2, kInsertV2, forms.uid, expiry, start, owner, block, guest, forms.hex,
                             &forms.dec, db, &now);
                }
            }
        }
        progress.setPercent(double(qMin(r + 2, rows)) * 100.0 / double(rows));
        if (progress.isCancelled()) {
            db.commit();
            throw Cancelled();
        }
    }
    db.commit();
}
