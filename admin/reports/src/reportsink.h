#pragma once
// A report that streams: its rows go from the query to the output as they
// come, without the whole result in memory. The report core calls begin()
// with the report's texts and columns (no rows), then the bands in printing
// order, then end() with the totals line.
#include <QString>
#include <functional>

#include "report.h"

namespace porvali::reports {

class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void begin(const Report &layout) = 0;
  virtual void groupHeader(const Cells &header) = 0;
  virtual void row(const Cells &cells) = 0;
  virtual void groupFooter(const Cells &footer) = 0;
  // `totals` empty: no totals line.
  virtual void end(const Cells &totals) = 0;
};

// Holds what streams by as a report in memory, for the outputs that need
// every row before the first page (the widths of the page and the text file).
class ReportCollector : public ReportSink {
 public:
  void begin(const Report &layout) override;
  void groupHeader(const Cells &header) override;
  void row(const Cells &cells) override;
  void groupFooter(const Cells &) override {}  // the outputs sum a group's rows themselves
  void end(const Cells &totals) override { report.totals = totals; }

  Report report;

 private:
  bool inGroup_ = false;
  Cells header_;
};

// Hands a report held in memory to a sink, band by band.
void Replay(const Report &report, ReportSink &sink);

}  // namespace porvali::reports
