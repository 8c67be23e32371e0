#pragma once

#include "staging/Attribute.h"

#include <QDateTime>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

// One stored value a run changes (or a dry run would change), as the operator reads it: names,
// not ids; dates dd.mm.yyyy.
struct AttributeChange
{
    Attribute attribute = Attribute::LastName;
    bool ofCard = false; // the row's card, not the person (the guest flag is both)
    QString oldValue, newValue;
};

// A list of texts that most rows leave empty: a single pointer, no storage until a text is
// added; copies share the texts until one of them changes.
class TextList
{
public:
    TextList() = default;
    TextList(const QStringList &texts) { *this = texts; }
    TextList(std::initializer_list<QString> texts) : TextList(QStringList(texts)) {}
    TextList &operator=(const QStringList &texts)
    {
        if (texts.isEmpty())
            m_data.reset();
        else
            m_data = new Data(texts);
        return *this;
    }

    TextList &operator=(std::initializer_list<QString> texts) { return *this = QStringList(texts); }

    bool isEmpty() const { return !m_data; }
    qsizetype size() const { return m_data ? m_data->texts.size() : 0; }
    const QString &first() const { return m_data->texts.first(); }
    const QString &front() const { return first(); }
    const QString &last() const { return m_data->texts.last(); }
    const QString &at(qsizetype i) const { return m_data->texts.at(i); }
    bool contains(const QString &text) const { return list().contains(text); }
    QString value(qsizetype i) const { return list().value(i); }
    void clear() { m_data.reset(); }
    TextList &operator<<(const QString &text)
    {
        if (!m_data)
            m_data = new Data;
        m_data->texts << text;
        return *this;
    }
    QString join(const QString &separator) const { return list().join(separator); }
    QString join(QChar separator) const { return list().join(separator); }
    QStringList::const_iterator begin() const { return list().begin(); }
    QStringList::const_iterator end() const { return list().end(); }

    const QStringList &list() const
    {
        static const QStringList none;
        return m_data ? m_data->texts : none;
    }
    operator const QStringList &() const { return list(); }
    friend QStringList operator+(const TextList &a, const TextList &b) { return a.list() + b.list(); }
    friend bool operator==(const TextList &a, const QStringList &b) { return a.list() == b; }
    friend bool operator==(const QStringList &a, const TextList &b) { return a == b.list(); }
    friend bool operator==(const TextList &a, const TextList &b) { return a.list() == b.list(); }

private:
    struct Data : QSharedData
    {
        Data() = default;
        explicit Data(const QStringList &list) : texts(list) {}
        QStringList texts;
    };
    QSharedDataPointer<Data> m_data;
};

// A row's texts as staged, which the reports name it by.
struct StagedTexts
{
    QString lastName, firstName, patronymic, personnelNumber, key;
};

// Where rows' staged texts are kept: the run's sheet, or texts given by hand. Outcomes read them
// from there when asked rather than holding a copy each.
class RowTextSource
{
public:
    virtual ~RowTextSource() = default;
    virtual StagedTexts texts(int index) const = 0;
    virtual QString key(int index) const { return texts(index).key; }
    virtual QString personnelNumber(int index) const { return texts(index).personnelNumber; }
};

// What a run did with one staged row. Every row of the sheet gets one, blank rows included.
// Held compactly, as there is one per sheet row: staged texts are read from the sheet, lists most
// rows leave empty take a pointer.
struct RowOutcome
{
    enum class Person : std::uint8_t { Blank, New, Found, NotWritten };
    enum class MatchedBy : std::uint8_t { None, Names, Card, PersonnelNumber };
    enum class Card : std::uint8_t { None, New, AlreadyStored, NotWritten };

    // With updates asked for, a found person is Updated (anything stored changes) or Unchanged.
    enum class Update : std::uint8_t { NotAsked, Updated, Unchanged };

    // The small fields first, side by side: there is one outcome per sheet row.
    int row = 0;               // the sheet's row number
    Person person = Person::Blank;
    MatchedBy matchedBy = MatchedBy::None;
    Card card = Card::None;
    Update update = Update::NotAsked;
    qint64 personId = 0;       // New or Found
    TextList schemesNotFound; // as they stood in the list
    TextList schemesAssigned; // trimmed names
    TextList reasons;         // why something of the row was left out, in the operator's words
    // Remarks on what the run did with the row that leave nothing out (a name an earlier version
    // stored cut, a namesake of a new person); shown with the reasons, never counted as a shortfall.
    TextList notes;
    std::vector<AttributeChange> changes; // in attribute order

    // As staged.
    QString lastName() const { return texts().lastName; }
    QString firstName() const { return texts().firstName; }
    QString patronymic() const { return texts().patronymic; }
    QString personnelNumber() const { return m_source ? m_source->personnelNumber(m_index) : QString(); }
    QString key() const { return m_source ? m_source->key(m_index) : QString(); }
    bool hasKey() const { return !key().isEmpty(); }
    StagedTexts texts() const { return m_source ? m_source->texts(m_index) : StagedTexts(); }
    // "Last First Patronymic" as staged, as the reports name a row.
    QString name() const
    {
        const StagedTexts t = texts();
        return t.lastName + QLatin1Char(' ') + t.firstName + QLatin1Char(' ') + t.patronymic;
    }

    // The row's texts are row `index` of `source`.
    void setTexts(std::shared_ptr<const RowTextSource> source, int index)
    {
        m_source = std::move(source);
        m_index = index;
    }
    // Texts of this row alone (an outcome made without a sheet).
    void setTexts(const StagedTexts &texts);
    // The same texts as `other`.
    void setTexts(const RowOutcome &other) { setTexts(other.m_source, other.m_index); }

private:
    std::shared_ptr<const RowTextSource> m_source;
    int m_index = 0;
};

// What a purge deleted: the database's counts just before it.
struct PurgeCounts
{
    qint64 people = 0, cards = 0, departments = 0, positions = 0;
};

struct ImportTotals
{
    int peopleNew = 0, peopleFound = 0, peopleNotWritten = 0;
    int cardsNew = 0, cardsStored = 0, cardsNotWritten = 0;
    int blankRows = 0;
    int rowsWithSchemeErrors = 0; // people with at least one scheme not found
    int rowsReported = 0;         // rows with a reason of their own
    int peopleUpdated = 0, peopleUnchanged = 0; // found people, when updates were asked for
};

// A stored person whom no row of the sheet matched.
struct MissingPerson
{
    qint64 personId = 0;
    QString lastName, firstName, patronymic;
    QString department;      // its name; empty when none
    QString personnelNumber;
    QStringList cards;       // every card, in the dashed form
    QStringList closed;      // the cards whose validity this run ended
};

// Everything a completed run leaves behind; plain values, turned into tables only where a grid
// or the report shows them.
struct ImportResult
{
    std::vector<RowOutcome> rows;
    ImportTotals totals;
    bool dryRun = false;
    int positionsCreated = 0, departmentsCreated = 0;
    // "select count(*)" of FB_POD, FB_DOL, FB_USR, FB_KEY at the end of the run.
    qint64 dbDepartments = 0, dbPositions = 0, dbPeople = 0, dbCards = 0;
    QDateTime startedAt;
    bool updating = false;          // updates of found people were asked for
    bool missingEverywhere = false; // the missing people were looked for in every department
    std::vector<MissingPerson> missing;
    int peopleInScope = 0;          // stored people among whom the missing were looked for
    int peopleToClose = 0;          // missing people with a card still valid
    int cardsClosed = 0;
    bool purged = false;  // the old data was deleted first
    PurgeCounts deleted;  // with purged: what the purge deleted

    int schemeErrorCount() const { return totals.rowsWithSchemeErrors; }
    int rowErrorCount() const { return totals.rowsReported; }
    // Something was reported: a row left out in part or whole, or a scheme not found.
    bool anythingReported() const { return totals.rowsWithSchemeErrors > 0 || totals.rowsReported > 0; }
};

// Totals counted from the rows.
ImportTotals countOutcomes(const std::vector<RowOutcome> &rows);
