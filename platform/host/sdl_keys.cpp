// The table from SDL keys to virtual-key codes, and the characters keys type.
//
// Letters and digits map by rule (the letter or digit the key bears in the
// host's layout); the rest by the table. Keys outside both (function keys
// other than F4 and F10, Insert, Delete, the keypad's own keys, the OEM
// punctuation keys) have no virtual-key code here: USER receives only the
// character they type, if any.
#include "host/sdl_keys.h"

#include "w16/cp1250.h"

namespace w16::host::sdl {
namespace {

struct KeyRow {
    SDL_Keycode key;
    WORD virtualKey;
    BYTE character; // the control character the key types; 0: none of its own
};

constexpr KeyRow kKeys[] = {
    {SDLK_BACKSPACE, VK_BACK, '\b'},
    {SDLK_TAB, VK_TAB, '\t'},
    {SDLK_RETURN, VK_RETURN, '\r'},
    {SDLK_KP_ENTER, VK_RETURN, '\r'},
    {SDLK_ESCAPE, VK_ESCAPE, 0x1B},
    {SDLK_SPACE, VK_SPACE, ' '},
    {SDLK_PAGEUP, VK_PRIOR, 0},
    {SDLK_PAGEDOWN, VK_NEXT, 0},
    {SDLK_END, VK_END, 0},
    {SDLK_HOME, VK_HOME, 0},
    {SDLK_LEFT, VK_LEFT, 0},
    {SDLK_UP, VK_UP, 0},
    {SDLK_RIGHT, VK_RIGHT, 0},
    {SDLK_DOWN, VK_DOWN, 0},
    {SDLK_LSHIFT, VK_SHIFT, 0},
    {SDLK_RSHIFT, VK_SHIFT, 0},
    {SDLK_LCTRL, VK_CONTROL, 0},
    {SDLK_RCTRL, VK_CONTROL, 0},
    {SDLK_LALT, VK_MENU, 0},
    {SDLK_RALT, VK_MENU, 0},
    {SDLK_F4, VK_F4, 0},
    {SDLK_F10, VK_F10, 0},
};

const KeyRow* FindRow(SDL_Keycode key) {
    for (const KeyRow& row : kKeys)
        if (row.key == key)
            return &row;
    return nullptr;
}

} // namespace

WORD VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z)
        return WORD('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return WORD('0' + (key - SDLK_0));
    const KeyRow* row = FindRow(key);
    return row ? row->virtualKey : 0;
}

BYTE KeyCharacter(SDL_Keycode key, bool upper) {
    if (const KeyRow* row = FindRow(key))
        return row->character;
    // Keys that type a character carry its code point (in the host's
    // layout, unshifted); the others have SDLK_SCANCODE_MASK set.
    if ((key & SDLK_SCANCODE_MASK) != 0 || key < 0x20 || key == 0x7F)
        return 0;
    if (key >= SDLK_a && key <= SDLK_z && upper)
        return BYTE('A' + (key - SDLK_a));
    int byte = cp1250::FromUnicode(char32_t(key));
    return byte < 0 ? 0 : BYTE(byte);
}

BYTE FirstCharacter(std::string_view utf8, std::size_t& used) {
    used = 0;
    if (utf8.empty())
        return 0;
    std::size_t i = 0;
    long cp = cp1250::DecodeUtf8(utf8, i);
    if (cp < 0)
        return 0;
    used = i;
    int byte = cp1250::FromUnicode(char32_t(cp));
    return byte < 0 ? 0 : BYTE(byte);
}

} // namespace w16::host::sdl
