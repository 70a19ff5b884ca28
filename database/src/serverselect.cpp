/*
 * Out-of-range rows become -1, which makes accept fail; cancel resets both the row and the result.
 */
#include "serverselect.h"

namespace porvali::db {

void ServerSelection::select(int row) { selected_ = (row >= 0 && row < names_.size()) ? row : -1; }

bool ServerSelection::accept() {
  result_ = canAccept();
  return result_;
}

void ServerSelection::cancel() {
  result_ = false;
  selected_ = -1;
}

}  // namespace porvali::db
