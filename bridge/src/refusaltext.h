#pragma once
#include <QString>

namespace porvali {

// The Finnish text of a card server decision code, for the bridge's log;
// 0 and codes outside 1..27 give "Ok". The card server answers with the same
// codes; the bridge keeps its own copy because it links no database code.
QString BridgeRefusalText(int code);

}  // namespace porvali
