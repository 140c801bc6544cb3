// sdl_keys.h — what a host key press means to USER: its virtual-key code and
// the CP1250 character it types.
#pragma once

#include "w16/w16.h"

#include <SDL.h>

#include <string_view>

namespace w16::host::sdl {

// The virtual-key code (VK_*, 'A'..'Z', '0'..'9') of an SDL key; 0 when the
// key has none (it may still type a character).
WORD VirtualKey(SDL_Keycode key);

// The character a key types when the host sent no text for it, as with Alt
// or Ctrl held: the key's control character (Enter, Tab, Esc, Backspace) or
// its symbol in the host's keyboard layout, an ASCII letter in upper case
// when `upper` (Shift, or Caps Lock, but not both). 0 when it types none or
// CP1250 cannot hold it.
BYTE KeyCharacter(SDL_Keycode key, bool upper);

// The CP1250 byte of the first character of a UTF-8 text and, in `used`,
// that character's length in bytes (0 for an empty or malformed text). The
// byte is 0 when CP1250 cannot hold the character.
BYTE FirstCharacter(std::string_view utf8, std::size_t& used);

} // namespace w16::host::sdl
