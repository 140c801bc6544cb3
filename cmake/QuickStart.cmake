# Programs that start as quickly as a plain program: a target that sets the
# property MIRVALEN_QUICK_START (zelkorin, whose every run is a start) loads
# no shared library at its start beyond the C library's own, since loading
# and relocating each costs the start time its work does not:
# - the C++ runtime (libstdc++, libgcc) linked in statically, except under
#   the sanitizers, whose run-time comes with the shared one;
# - libpng and zlib linked from their static archives (Debian's libpng-dev
#   and zlib1g-dev ship them), where they are found;
# - libtbb opened the first time the bands call into it
#   (ops/bands_library.cpp);
# - JPEG, TIFF, WebP and GIF files read and written through the picture
#   module, opened the first time a file of those kinds is (tools/).
# Every other program and library links all of them as usual.
set(MIRVALEN_QUICK $<BOOL:$<TARGET_PROPERTY:MIRVALEN_QUICK_START>>)
set(MIRVALEN_NOT_QUICK $<NOT:${MIRVALEN_QUICK}>)

if(NOT MIRVALEN_SANITIZE)
  target_link_options(mirvalen_options INTERFACE
    "$<${MIRVALEN_QUICK}:-static-libstdc++;-static-libgcc>")
  file(GLOB cxx_copyright /usr/share/doc/libstdc++-*-dev/copyright)
  if(cxx_copyright)
    list(GET cxx_copyright -1 cxx_copyright)
    set_property(GLOBAL APPEND PROPERTY MIRVALEN_STATIC_COPYRIGHTS
      "the GNU C++ library" ${cxx_copyright})
  endif()
endif()

# libpng and zlib: mirvalen_png and mirvalen_zlib stand for them in every
# target that uses them.
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
add_library(mirvalen_png INTERFACE)
add_library(mirvalen_zlib INTERFACE)
if(NOT EMSCRIPTEN)
  find_library(MIRVALEN_PNG_ARCHIVE NAMES libpng16.a libpng.a)
  find_library(MIRVALEN_ZLIB_ARCHIVE NAMES libz.a)
endif()
if(MIRVALEN_PNG_ARCHIVE AND MIRVALEN_ZLIB_ARCHIVE)
  target_include_directories(mirvalen_png INTERFACE ${PNG_INCLUDE_DIRS})
  target_include_directories(mirvalen_zlib INTERFACE ${ZLIB_INCLUDE_DIRS})
  # libpng's archive needs zlib's and the maths library after it.
  target_link_libraries(mirvalen_png INTERFACE
    $<${MIRVALEN_QUICK}:${MIRVALEN_PNG_ARCHIVE}> $<${MIRVALEN_QUICK}:${MIRVALEN_ZLIB_ARCHIVE}>
    $<${MIRVALEN_QUICK}:m> $<${MIRVALEN_NOT_QUICK}:PNG::PNG>)
  target_link_libraries(mirvalen_zlib INTERFACE
    $<${MIRVALEN_QUICK}:${MIRVALEN_ZLIB_ARCHIVE}> $<${MIRVALEN_NOT_QUICK}:ZLIB::ZLIB>)
  # Their terms go into the package's copyright file (cmake/Packaging.cmake).
  set_property(GLOBAL APPEND PROPERTY MIRVALEN_STATIC_COPYRIGHTS
    libpng /usr/share/doc/libpng-dev/copyright zlib /usr/share/doc/zlib1g-dev/copyright)
else()
  if(NOT EMSCRIPTEN)
    message(STATUS "libpng's or zlib's static archive is missing: zelkorin loads the shared ones")
  endif()
  target_link_libraries(mirvalen_png INTERFACE PNG::PNG)
  target_link_libraries(mirvalen_zlib INTERFACE ZLIB::ZLIB)
endif()
