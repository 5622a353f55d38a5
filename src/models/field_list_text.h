#pragma once

#include "models/record_support.h"

#include <QString>

// Builds a record's text form, "Name(a: 1, b: text)", one field at a time in declaration order.
class FieldListText
{
  public:
    explicit FieldListText(const char *recordName) : _text(QString::fromLatin1(recordName) + QLatin1Char('('))
    {
    }

    template <typename T> FieldListText &field(const char *name, const T &value)
    {
        if (!_first)
            _text += QStringLiteral(", ");
        _first = false;
        _text += QString::fromLatin1(name) + QStringLiteral(": ") + record_text::textOf(value);
        return *this;
    }

    QString finish() const { return _text + QLatin1Char(')'); }

  private:
    QString _text;
    bool _first = true;
};
