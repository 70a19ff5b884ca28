#pragma once
// The bus message text: kind^receiver^sender^via^flag^data^ and its splitter.
#include <QString>
#include <QStringList>

namespace porvali {

constexpr int kBusHeaderMax = 35;  // each of the five header fields
constexpr int kBusDataMax = 255;   // the data text

QString BuildMessage(const QString &kind, const QString &receiver, const QString &sender,
                     const QString &via, const QString &flag, const QString &data);


// A bus message split into its fields (empty fields kept); the last field of a
// well-formed message is empty.
inline QStringList splitMessage(const QString &text) { return text.split('^', Qt::KeepEmptyParts); }
// Field i, or empty when the message has fewer fields.
inline QString fieldAt(const QStringList &fields, int i) { return i < fields.size() ? fields[i] : QString(); }

// Free text put into one data field: every "^" becomes "¤".
inline QString maskCaret(QString text) { return text.replace('^', QChar(0xA4)); }
inline QString unmaskCaret(QString text) { return text.replace(QChar(0xA4), '^'); }

}  // namespace porvali
