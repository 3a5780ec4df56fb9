#pragma once

#include <QLocale>

#include <clocale>

// Numbers are written and read with "." whatever the system's locale says: at construction, on
// activation and in the key filters of the entry fields.
inline void FixDecimalSeparator()
{
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, "C");
}
