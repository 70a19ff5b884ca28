#pragma once
// Decision codes of the card server, shared with the bridge that logs them.
#include <QString>

namespace porvali {

// The Finnish text of a decision code; 0 and codes outside 1..27 give "Ok".
QString RefusalText(int code);
// Codes 0 and 16 ("Uusi varaus tehty!") let the card in.
inline bool isAcceptedCode(int code) { return code == 0 || code == 16; }

}  // namespace porvali
