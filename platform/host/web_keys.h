// web_keys.h — what a key of a web page's keyboard event means to USER.
#pragma once

#include "w16/w16.h"

#include <string_view>

namespace w16::host::web {

struct PageKey {
    WORD virtualKey = 0; // VK_*, 'A'..'Z', '0'..'9'; 0: none
    BYTE character = 0;  // CP1250 character the key types; 0: none
};

// A key by the name a page's keyboard event gives it (KeyboardEvent.key:
// "Enter", "ArrowUp", "F4", or the character typed, "a", "Ő"), the way the
// SDL backend reads the same key: its virtual-key code and character come
// from the SDL backend's tables. `held` is Alt or Ctrl: the character is
// then the key's own symbol, upper case with Shift, as when SDL sends no
// text.
PageKey TranslateKey(std::string_view name, bool shift, bool held);

} // namespace w16::host::web
