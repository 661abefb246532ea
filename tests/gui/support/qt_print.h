/*
 * Prints Qt strings, sizes and variants in test failures; argument-dependent lookup finds the
 * overloads because they share Qt's global namespace.
 */
#pragma once
// Readable GoogleTest output for Qt values.
#include <ostream>

#include <QSize>
#include <QString>
#include <QVariant>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << "x" << s.height(); }
inline void PrintTo(const QVariant& v, std::ostream* os) {
  *os << (v.isValid() ? v.toString().toStdString() : std::string("<invalid>"));
}
