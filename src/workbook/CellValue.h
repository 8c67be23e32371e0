#pragma once

#include <QString>
#include <utility>

// One spreadsheet cell as stored in the file: its value, before any number format is applied.
struct CellValue
{
    enum class Type { Empty, Number, Text, Boolean, Error };
    Type type = Type::Empty;
    double number = 0;   // Number; a Boolean holds 0 or 1
    QString text;        // Text; for Error the file's English code such as "#DIV/0!"

    static CellValue fromNumber(double v) { CellValue c; c.type = Type::Number; c.number = v; return c; }
    static CellValue fromText(QString t) { CellValue c; c.type = Type::Text; c.text = std::move(t); return c; }
    static CellValue fromBool(bool b) { CellValue c; c.type = Type::Boolean; c.number = b ? 1 : 0; return c; }
    static CellValue fromError(const QString &code) { CellValue c; c.type = Type::Error; c.text = code; return c; }
    bool isEmpty() const { return type == Type::Empty; }
};
