// Functions of a library opened at run time (dlopen), found by name.
#pragma once

#include <dlfcn.h>

// Sets f to the library's function of that name; false when it has none.
template <class F> bool LibraryFunction(void* library, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
}
