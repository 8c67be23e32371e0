/*
 * Turns OpenDocument number styles into spreadsheet format codes. A reader passes start elements
 * to take(): it reads data styles whole through readDataStyle into a DataStyle holding a code and
 * up to three conditional maps, and it keeps only the parent name and data style name of
 * table-cell styles. formatCode then follows a cell style's parents to the first data style, and
 * resolvedCode merges that style's maps into a code with several sections. Both tables stop taking
 * new names at 100000 entries.
 */
#include "OdsStyles.h"

#include "XmlScanner.h"

#include <QList>
#include <QStringList>

namespace {

// An absent attribute gives an empty string; a present one is decoded, with errors passed to
// onError.
QString Attribute(const XmlScanner &x, const char *name, const OdsStyles::OnError &onError)
{
    const char *b = nullptr, *e = nullptr;
    if (!x.attribute(name, int(std::strlen(name)), b, e))
        return QString();
    return XmlScanner::decode(b, e, onError);
}

int IntAttribute(const XmlScanner &x, const char *name, int fallback)
{
    const char *b = nullptr, *e = nullptr;
    if (!x.attribute(name, int(std::strlen(name)), b, e))
        return fallback;
    bool ok = false;
    const int v = QByteArray(b, int(e - b)).trimmed().toInt(&ok);
    // Values are clamped to 0..30, so "45" gives 30 and "-3" gives 0; an absent or unparseable
    // attribute gives the fallback.
    return ok ? qBound(0, v, 30) : fallback;
}

bool IsLong(const XmlScanner &x, const OdsStyles::OnError &onError)
{
    return Attribute(x, "style", onError) == u"long";
}

// A literal of a format code.
QString Quoted(const QString &text)
{
    // An empty literal adds nothing to the code. Text without quotes is wrapped in quotes; text
    // with one has every character escaped with a backslash instead, e.g. a"b becomes \a\"\b.
    if (text.isEmpty())
        return QString();
    if (!text.contains(u'"'))
        return u'"' + text + u'"';
    QString out;
    for (const QChar c : text)
        out += QLatin1Char('\\') + c;
    return out;
}

// One element of a data style in document order; the kind lets date fields be found and reordered
// later.
struct Piece
{
    enum Kind { Code, Literal, Day, Month, MonthText, Year, DayOfWeek, Hours, Minutes, Seconds, AmPm };
    Kind kind;
    QString text; // the code for fields and codes, the text for literals
};

bool IsDateField(Piece::Kind k)
{
    return k == Piece::Day || k == Piece::Month || k == Piece::MonthText || k == Piece::Year;
}

bool IsTimeField(Piece::Kind k)
{
    return k == Piece::Hours || k == Piece::Minutes || k == Piece::Seconds || k == Piece::AmPm;
}

QString NumberCode(const XmlScanner &x, const OdsStyles::OnError &onError)
{
    const char *b = nullptr, *e = nullptr;
    const bool grouping = Attribute(x, "grouping", onError) == u"true";
    const int integers = IntAttribute(x, "min-integer-digits", 0);
    // No decimal places, no grouping and at most one integer digit give General.
    if (!x.attribute("decimal-places", b, e) && !grouping && integers <= 1)
        return QStringLiteral("General"); // the office suites' "General": as many decimals as fit
    const int decimals = IntAttribute(x, "decimal-places", 0);
    // Minimum decimals never exceed the decimals; when absent they equal them.
    const int minDecimals = qMin(IntAttribute(x, "min-decimal-places", decimals), decimals);
    QString code;
    if (grouping) {
        // Grouping pads the integer part to four digits and puts the comma after the first: one
        // integer digit with 2 decimal places gives "###0", then "#,##0", then "#,##0.00".
        code = QString(qMax(0, 4 - integers), u'#') + QString(integers, u'0');
        code.insert(1, u',');
    } else {
        code = integers > 0 ? QString(integers, u'0') : QStringLiteral("#");
    }
    if (decimals > 0)
        code += u'.' + QString(minDecimals, u'0') + QString(decimals - minDecimals, u'#');
    bool ok = false;
    const double factor = Attribute(x, "display-factor", onError).toDouble(&ok);
    if (ok) {
        // One trailing comma per factor of 1000, so a display factor of 1000000 adds two.
        for (double f = factor; f >= 1000; f /= 1000)
            code += u',';
    }
    return code;
}

} // namespace

bool OdsStyles::take(XmlScanner &x, const OnError &onError)
{
    // true means the element was consumed whole; on false the caller still owns it.
    if (x.nameIs("number-style") || x.nameIs("currency-style") || x.nameIs("percentage-style") ||
        x.nameIs("date-style") || x.nameIs("time-style") || x.nameIs("boolean-style") || x.nameIs("text-style")) {
        readDataStyle(x, onError);
        return true;
    }
    if (x.nameIs("style") && Attribute(x, "family", onError) == u"table-cell") {
        CellStyle style;
        style.parent = Attribute(x, "parent-style-name", onError);
        style.dataStyle = Attribute(x, "data-style-name", onError);
        // A later style with the same name replaces the earlier one.
        if (m_cellStyles.size() < 100000)
            m_cellStyles.insert(Attribute(x, "name", onError), style);
        x.skipElement();
        return true;
    }
    return false;
}

void OdsStyles::readDataStyle(XmlScanner &x, const OnError &onError)
{
    const bool dateStyle = x.nameIs("date-style");
    const bool timeStyle = x.nameIs("time-style");
    const bool percentage = x.nameIs("percentage-style");
    const bool boolean = x.nameIs("boolean-style");
    const QString name = Attribute(x, "name", onError);
    const bool russian = Attribute(x, "language", onError) == u"ru";
    // truncate-on-overflow="false" means hours beyond a day are shown, written below as [h] or
    // [hh].
    const bool elapsed = Attribute(x, "truncate-on-overflow", onError) == u"false";
    DataStyle style;
    style.percentage = percentage;
    QList<Piece> pieces;
    if (!x.selfClosing()) {
        int depth = 1;
        while (depth > 0) {
            const auto token = x.next();
            if (token == XmlScanner::EndOfDocument) {
                // If onError returns instead of throwing, the style is dropped without being
                // stored.
                onError(QStringLiteral("документ обрывается в стилях"));
                return;
            }
            if (token == XmlScanner::EndElement) {
                --depth;
                continue;
            }
            if (token != XmlScanner::StartElement)
                continue;
            // Only direct children become pieces, at most about 200 of them; anything deeper or
            // beyond that is skipped.
            if (depth > 1 || pieces.size() > 200) {
                if (!x.selfClosing())
                    x.skipElement();
                continue;
            }
            bool cut = false;
            if (x.nameIs("number")) {
                pieces.append({Piece::Code, NumberCode(x, onError)});
            } else if (x.nameIs("scientific-number")) {
                const int decimals = IntAttribute(x, "decimal-places", 0);
                QString code = QString(qMax(1, IntAttribute(x, "min-integer-digits", 1)), u'0');
                if (decimals > 0)
                    code += u'.' + QString(decimals, u'0');
                code += QStringLiteral("E+") + QString(qMax(1, IntAttribute(x, "min-exponent-digits", 2)), u'0');
                pieces.append({Piece::Code, code});
            } else if (x.nameIs("fraction")) {
                const char *b = nullptr, *e = nullptr;
                QString code = x.attribute("min-integer-digits", b, e) ? QStringLiteral("# ") : QString();
                code += QString(qMax(1, IntAttribute(x, "min-numerator-digits", 1)), u'?') + u'/';
                const int denominator = IntAttribute(x, "denominator-value", 0);
                code += denominator > 0 ? QString::number(denominator)
                                        : QString(qMax(1, IntAttribute(x, "min-denominator-digits", 1)), u'?');
                pieces.append({Piece::Code, code});
            } else if (x.nameIs("text")) {
                // readElementText consumes the element and its end tag, so depth must not be
                // raised; the same holds for the two branches below.
                pieces.append({Piece::Literal, x.readElementText(200, cut)});
                continue;
            } else if (x.nameIs("currency-symbol")) {
                QString symbol = x.readElementText(20, cut);
                // No symbol of its own: the region's currency.
                pieces.append({Piece::Literal, symbol.isEmpty() ? QStringLiteral("₽") : symbol});
                continue;
            } else if (x.nameIs("fill-character")) {
                const QString fill = x.readElementText(4, cut);
                if (!fill.isEmpty())
                    pieces.append({Piece::Code, u'*' + fill.left(1)});
                continue;
            } else if (x.nameIs("text-content")) {
                pieces.append({Piece::Code, QStringLiteral("@")});
            } else if (x.nameIs("day")) {
                pieces.append({Piece::Day, IsLong(x, onError) ? QStringLiteral("dd") : QStringLiteral("d")});
            } else if (x.nameIs("month")) {
                const bool textual = Attribute(x, "textual", onError) == u"true";
                const bool isLong = IsLong(x, onError);
                pieces.append({textual ? Piece::MonthText : Piece::Month,
                               textual ? (isLong ? QStringLiteral("mmmm") : QStringLiteral("mmm"))
                                       : (isLong ? QStringLiteral("mm") : QStringLiteral("m"))});
            } else if (x.nameIs("year")) {
                pieces.append({Piece::Year, IsLong(x, onError) ? QStringLiteral("yyyy") : QStringLiteral("yy")});
            } else if (x.nameIs("day-of-week")) {
                pieces.append({Piece::DayOfWeek, IsLong(x, onError) ? QStringLiteral("dddd") : QStringLiteral("ddd")});
            } else if (x.nameIs("hours")) {
                const QString h = IsLong(x, onError) ? QStringLiteral("hh") : QStringLiteral("h");
                pieces.append({Piece::Hours, elapsed ? u'[' + h + u']' : h});
            } else if (x.nameIs("minutes")) {
                pieces.append({Piece::Minutes, IsLong(x, onError) ? QStringLiteral("mm") : QStringLiteral("m")});
            } else if (x.nameIs("seconds")) {
                QString s = IsLong(x, onError) ? QStringLiteral("ss") : QStringLiteral("s");
                if (const int decimals = IntAttribute(x, "decimal-places", 0); decimals > 0)
                    s += u'.' + QString(decimals, u'0');
                pieces.append({Piece::Seconds, s});
            } else if (x.nameIs("am-pm")) {
                pieces.append({Piece::AmPm, QStringLiteral("AM/PM")});
            } else if (x.nameIs("map")) {
                // At most three maps are kept; spaces are removed from the condition, so "value()
                // >= 0" becomes "value()>=0".
                if (style.maps.size() < 3)
                    style.maps.append({Attribute(x, "condition", onError).remove(u' '), Attribute(x, "apply-style-name", onError)});
            }
            // An element that is not self-closing and was not read through raises depth, so its
            // children are skipped and its end tag brings depth back down.
            if (!x.selfClosing())
                ++depth;
        }
    }

    // The 12-hour clock is a habit of other languages; Russian settings show 24 hours.
    if (!russian) {
        // For a non-Russian style the AM/PM marker is removed together with a blank literal just
        // before it; e.g. h ":" mm " " AM/PM leaves h ":" mm. Blank literals at the end of a date
        // or time style are then trimmed as well.
        for (int i = int(pieces.size()) - 1; i >= 0; --i) {
            if (pieces[i].kind != Piece::AmPm)
                continue;
            pieces.removeAt(i);
            if (i > 0 && pieces[i - 1].kind == Piece::Literal && pieces[i - 1].text.trimmed().isEmpty())
                pieces.removeAt(--i);
        }
        while (!pieces.isEmpty() && pieces.last().kind == Piece::Literal && pieces.last().text.trimmed().isEmpty() &&
               (dateStyle || timeStyle))
            pieces.removeLast();
    }

    const auto literal = [&](const Piece &p) {
        // A percentage style's "%" is the percent sign that scales the value.
        if (percentage && p.text == u"%")
            return QStringLiteral("%");
        return Quoted(p.text);
    };
    bool reorder = false;
    // The style is rebuilt when its date fields are not in day, month, year order, or when a
    // numeric date uses a separator other than a dot. Month then day then year triggers it, and so
    // does year-month-day.
    if (dateStyle) {
        // Russian order is day, month, year; numeric fields are separated by dots.
        static const QList<Piece::Kind> order = {Piece::Day, Piece::Month, Piece::Year};
        int last = -1;
        bool textual = false, sawField = false;
        for (int i = 0; i < pieces.size(); ++i) {
            const Piece::Kind k = pieces[i].kind == Piece::MonthText ? Piece::Month : pieces[i].kind;
            if (pieces[i].kind == Piece::MonthText)
                textual = true;
            if (!IsDateField(pieces[i].kind))
                continue;
            const int at = int(order.indexOf(k));
            if (at <= last)
                reorder = true;
            last = at;
            sawField = true;
        }
        if (sawField && !textual) {
            for (int i = 1; i + 1 < pieces.size(); ++i) {
                if (pieces[i].kind == Piece::Literal && IsDateField(pieces[i - 1].kind) && IsDateField(pieces[i + 1].kind) &&
                    pieces[i].text != u".")
                    reorder = true;
            }
        }
    }
    QString code;
    // A numeric date always becomes dd.mm.yyyy, whatever lengths the style asked for; a textual
    // one keeps the style's own fields, joined by spaces. The time follows from the first time
    // field, without the date's fields or the literals before it. month "/" day "/" year " " hours
    // ":" minutes gives dd.mm.yyyy h":"mm.
    if (reorder) {
        // The date the Russian way (numeric: the short date dd.mm.yyyy), then the time as the style has it.
        QString weekday, day, month, year;
        bool textual = false;
        int timeFrom = -1;
        for (int i = 0; i < pieces.size(); ++i) {
            const Piece &p = pieces[i];
            switch (p.kind) {
            case Piece::DayOfWeek: weekday = p.text; break;
            case Piece::Day: day = p.text; break;
            case Piece::Month: month = p.text; break;
            case Piece::MonthText: month = p.text; textual = true; break;
            case Piece::Year: year = p.text; break;
            default:
                if (IsTimeField(p.kind) && timeFrom < 0)
                    timeFrom = i;
            }
        }
        QStringList fields;
        if (textual) {
            for (const QString &f : {day, month, year}) {
                if (!f.isEmpty())
                    fields << f;
            }
            code = fields.join(u' ');
        } else {
            if (!day.isEmpty())
                fields << QStringLiteral("dd");
            if (!month.isEmpty())
                fields << QStringLiteral("mm");
            if (!year.isEmpty())
                fields << QStringLiteral("yyyy");
            code = fields.join(u'.');
        }
        if (!weekday.isEmpty())
            code = weekday + QStringLiteral(", ") + code;
        if (timeFrom >= 0) {
            code += u' ';
            for (int i = timeFrom; i < pieces.size(); ++i) {
                const Piece &p = pieces[i];
                if (IsDateField(p.kind) || p.kind == Piece::DayOfWeek)
                    continue;
                code += p.kind == Piece::Literal ? literal(p) : p.text;
            }
        }
    } else {
        for (const Piece &p : pieces)
            code += p.kind == Piece::Literal ? literal(p) : p.text;
    }
    // Three sections: positive and negative values show ИСТИНА, zero shows ЛОЖЬ.
    if (boolean) // a number shown as a truth value, in the region's words
        code = QStringLiteral("\"ИСТИНА\";\"ИСТИНА\";\"ЛОЖЬ\"");
    else if (code.isEmpty())
        code = QStringLiteral("General");
    style.code = code;
    if (m_dataStyles.size() < 100000)
        m_dataStyles.insert(name, style);
}

// Combines a style's maps with its own code into a code with sections; depth stops the recursion
// after one level of mapped styles. "value()" is removed from each condition, so "value()>=0" is
// looked up as ">=0".
QString OdsStyles::resolvedCode(const QString &name, int depth) const
{
    const auto it = m_dataStyles.constFind(name);
    if (it == m_dataStyles.constEnd())
        return QString();
    const DataStyle &style = *it;
    if (style.maps.isEmpty() || depth > 1)
        return style.code;
    QHash<QString, QString> byCondition;
    for (const Map &m : style.maps) {
        QString c = m.condition;
        c.remove(QStringLiteral("value()"));
        byCondition.insert(c, resolvedCode(m.style, depth + 1));
    }
    const QString own = style.code;
    // A single ">=0" map gives the mapped code for numbers from zero up and the style's own code
    // for negatives.
    if (byCondition.size() == 1 && byCondition.contains(QStringLiteral(">=0")))
        return byCondition.value(QStringLiteral(">=0")) + u';' + own;
    // With maps ">0" to A and "<0" to B and own code C, the result is "A;B;C"; a "=0" map takes
    // the zero section, and an own code with @ adds a fourth, text section.
    if (byCondition.contains(QStringLiteral(">0")) && byCondition.contains(QStringLiteral("<0"))) {
        QString code = byCondition.value(QStringLiteral(">0")) + u';' + byCondition.value(QStringLiteral("<0")) + u';' +
                       byCondition.value(QStringLiteral("=0"), own);
        if (own.contains(u'@'))
            code += u';' + own;
        return code;
    }
    // Other conditions as the format code writes them; two at most.
    QString code;
    int used = 0;
    for (const Map &m : style.maps) {
        if (used == 2)
            break;
        QString c = m.condition;
        c.remove(QStringLiteral("value()"));
        if (c.isEmpty())
            continue;
        // e.g. a map "<100" to code A with own code C gives "[<100]A;C".
        code += u'[' + c + u']' + resolvedCode(m.style, depth + 1) + u';';
        ++used;
    }
    return code + own;
}

QString OdsStyles::formatCode(const QString &cellStyle) const
{
    QString at = cellStyle;
    // Follows parent names for at most 20 steps, which also ends a loop of parents; an unknown
    // style or a chain without a data style gives an empty code.
    for (int hops = 0; hops < 20; ++hops) {
        const auto it = m_cellStyles.constFind(at);
        if (it == m_cellStyles.constEnd())
            return QString();
        if (!it->dataStyle.isEmpty())
            return resolvedCode(it->dataStyle, 0);
        at = it->parent;
        if (at.isEmpty())
            return QString();
    }
    return QString();
}
