#pragma once
// The register lists: every row of a code table on the standard page.
#include <QString>
#include <optional>

#include "report.h"

namespace porvali::reports {

enum class ListReport { TimeGroups, CustomerGroups, PostCodes, Products, Discounts, VatCodes, WorkCodes };

// Command-line names: timegroups, customergroups, postcodes, products,
// discounts, vatcodes, workcodes.
std::optional<ListReport> ListReportFromName(const QString &name);
QString ListReportName(ListReport list);

// Builds the list on the caller's connection. Throws db::DbError.
Report BuildListReport(db::Database &db, ListReport list);

}  // namespace porvali::reports
