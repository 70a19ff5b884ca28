#pragma once
// Single-byte character sets met at the edges of the system: files and the bus
// speak Windows-1252, ticket printers code page 850.
#include <QByteArray>
#include <QString>

namespace porvali {

// Decodes Windows-1252; the five unassigned bytes map to the C1 controls of the
// same value, so every byte string survives a decode/encode round trip.
QString fromCp1252(const QByteArray &bytes);
// Encodes to Windows-1252; a character it cannot hold becomes '?'.
QByteArray toCp1252(const QString &text);
// True when every character of the text has a Windows-1252 byte.
bool fitsCp1252(const QString &text);

// A customer's text as one line: every control character (line breaks, tabs,
// the C0 and C1 controls, DEL, the Unicode line and paragraph separators)
// becomes a space; nothing else changes. Applied where texts enter the
// register, so that no file written from them gets a record or a column more.
QString singleLineText(const QString &text);

QByteArray toCp850(const QString &text);
QString fromCp850(const QByteArray &bytes);

}  // namespace porvali
