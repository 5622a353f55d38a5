/*
 * Turns QString values, and values for which textForm can be called, into plain text that
 * GoogleTest shows in failure messages.
 */
#pragma once

#include "models/config.h"

#include <QString>

#include <ostream>

// Readable failure messages for the settings records.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

template <typename T>
    requires requires(const T &value) { textForm(value); }
void PrintTo(const T &value, std::ostream *out)
{
    *out << textForm(value).toStdString();
}
