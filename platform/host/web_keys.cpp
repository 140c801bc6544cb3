// Page key names to SDL keys, then through the SDL backend's tables.
//
// A name of one character is the key's character (the SDL key of a
// character key is its code point, in lower case); the named keys below
// are those the SDL table knows. Other named keys ("Insert", "F2") have
// neither a virtual-key code nor a character here, as with SDL.
#include "host/web_keys.h"

#include "host/sdl_keys.h"
#include "w16/cp1250.h"

#include <string>

namespace w16::host::web {
namespace {

struct NamedKey {
    std::string_view name;
    SDL_Keycode key;
};

const NamedKey kNamedKeys[] = {
    {"Backspace", SDLK_BACKSPACE},
    {"Tab", SDLK_TAB},
    {"Enter", SDLK_RETURN},
    {"Escape", SDLK_ESCAPE},
    {"PageUp", SDLK_PAGEUP},
    {"PageDown", SDLK_PAGEDOWN},
    {"End", SDLK_END},
    {"Home", SDLK_HOME},
    {"ArrowLeft", SDLK_LEFT},
    {"ArrowUp", SDLK_UP},
    {"ArrowRight", SDLK_RIGHT},
    {"ArrowDown", SDLK_DOWN},
    {"Shift", SDLK_LSHIFT},
    {"Control", SDLK_LCTRL},
    {"Alt", SDLK_LALT},
    {"AltGraph", SDLK_RALT},
    {"F4", SDLK_F4},
    {"F10", SDLK_F10},
};

// The lower-case form of a Latin letter; the SDL key of a letter key.
char32_t Lower(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 'a';
    return c;
}

} // namespace

PageKey TranslateKey(std::string_view name, bool shift, bool held) {
    PageKey k;
    for (const NamedKey& n : kNamedKeys)
        if (n.name == name) {
            k.virtualKey = sdl::VirtualKey(n.key);
            k.character = sdl::KeyCharacter(n.key, shift);
            return k;
        }
    std::size_t end = 0;
    long cp = cp1250::DecodeUtf8(name, end);
    if (cp < 0 || end != name.size())
        return k; // a named key the tables do not hold
    // A space is named by its character; a letter's SDL key is lower case.
    SDL_Keycode key = SDL_Keycode(Lower(char32_t(cp)));
    k.virtualKey = sdl::VirtualKey(key);
    if (held) {
        k.character = sdl::KeyCharacter(key, shift);
    } else {
        std::size_t used = 0;
        k.character = sdl::FirstCharacter(name, used);
    }
    return k;
}

} // namespace w16::host::web
