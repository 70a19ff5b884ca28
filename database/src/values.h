#pragma once
// Value rules of the shared database: what a text may hold, the stored forms
// of numbers, and the text forms of dates and times in the embedded engine.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace porvali::db {

// Keeps a text to what a field can hold: a character that Windows-1252 cannot
// hold becomes its base letter when it has one ("ő" -> "o", "ź" -> "z"),
// otherwise "?"; then the text is cut to `maxLength` characters (0: no cut).
QString fitText(const QString &text, int maxLength);

// Stored form of a customer (or other) number: the number as typed, cut to
// `width` characters and filled with leading blanks to `width`.
QString storedNumber(const QString &typed, int width = 15);
// Shown form: every blank removed.
QString shownNumber(const QString &stored);

// Text forms used in SQLite: 'YYYY-MM-DD', 'HH:MM:SS', 'YYYY-MM-DD HH:MM:SS'.
QString dateText(const QDate &d);
QString timeText(const QTime &t);
QString dateTimeText(const QDateTime &dt);
// Readers also accept a 'T' separator and milliseconds; an invalid text gives
// an invalid value.
QDate parseDate(const QString &text);
QTime parseTime(const QString &text);
QDateTime parseDateTime(const QString &text);

// Escapes '%', '_' and '\' of a search text for LIKE ... ESCAPE '\'.
QString likeEscaped(const QString &text);

}  // namespace porvali::db
