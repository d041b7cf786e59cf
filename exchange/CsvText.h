// Comma-separated text as RFC 4180 writes it: fields in double quotes when they hold a comma, a
// quote or a line break, a quote inside doubled. Read with a semicolon or tab as the separator
// too, as spreadsheet programs write it in some languages.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class CsvText
{
public:
    struct Record {
        QStringList fields;
        int line = 0; // the line the record starts on, from 1
    };

    // Splits the text into records; line breaks (CR LF, LF or CR) end a record outside quotes and
    // are kept as they are inside. Empty lines give no record. False with *errorLine and *problem
    // (Chinese) for a quoted field that never ends or text after a closing quote.
    static bool Parse(const QString& text, QVector<Record>* records, int* errorLine, QString* problem,
                      QChar separator = QLatin1Char(','));

    // The separator of the first line (comma, semicolon or tab, whichever it holds most of outside
    // quotes); a comma when it holds none.
    static QChar Separator(const QString& text);

    // The field as written: in quotes when it needs them.
    static QString Field(const QString& value);
    // The fields joined by commas, without a line end.
    static QString Row(const QStringList& fields);
};
