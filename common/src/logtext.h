#pragma once
// Log window rules shared by the server programs.
#include <QString>
#include <QStringList>

namespace porvali {

// Every character below 32 shown as "[" + its decimal code + "]".
QString showControls(const QString &text);

// Lines of a log window with the bus programs' rule: before a line is added to
// a window holding more than `cap` lines, the `drop` oldest are deleted.
class LogLines {
 public:
  explicit LogLines(int cap = 400, int drop = 50) : cap_(cap), drop_(drop) {}
  void add(const QString &line);
  void clear() { lines_.clear(); }
  const QStringList &lines() const { return lines_; }

 private:
  int cap_, drop_;
  QStringList lines_;
};

}  // namespace porvali
