# The platform in a build for a web page (emscripten; see scripts/web.sh).
#
# The page's backend takes the SDL backend's place; the key tables of the
# SDL backend serve it too, compiled against emscripten's own SDL headers
# for their key constants alone. The System font is the file the native
# lookup finds (W16_FONT_FILE, printed by w16fontfile), put into every
# program's files under its own name.
target_sources(w16 PRIVATE host/web_backend.cpp host/web_keys.cpp host/sdl_keys.cpp host/web_system.cpp
  gdi/font_file_web.cpp)
target_include_directories(w16 PRIVATE ${EMSCRIPTEN_SYSROOT}/include/SDL)

if(NOT W16_FONT_FILE OR NOT EXISTS "${W16_FONT_FILE}")
  message(FATAL_ERROR "W16_FONT_FILE must name the System font's file (w16fontfile prints it)")
endif()
if(NOT W16RC_NATIVE OR NOT EXISTS "${W16RC_NATIVE}")
  message(FATAL_ERROR "W16RC_NATIVE must name the resource compiler built for this machine")
endif()
get_filename_component(w16_font_name "${W16_FONT_FILE}" NAME)
if(MIRVALEN_TESTS)
  # The tests run under node with the machine's own files (-sNODERAWFS).
  set(W16_WEB_FONT_FILE "${W16_FONT_FILE}" CACHE INTERNAL "the font file in the module")
else()
  set(W16_WEB_FONT_FILE "/w16/fonts/${w16_font_name}" CACHE INTERNAL "the font file in the module")
endif()
target_compile_definitions(w16 PRIVATE W16_WEB_FONT_FILE="${W16_WEB_FONT_FILE}")

# MIRVALEN_WEB_THREADS: the modules for a page that is cross-origin isolated,
# compiled with threads (everything in them, the libraries too, with
# -pthread): each starts with MIRVALEN_WEB_WORKERS workers, on which the
# operations' bands run (ops/bands_web.cpp), and is named TARGET-threads.
option(MIRVALEN_WEB_THREADS "the page's modules with threads (emscripten pthreads)" OFF)
set(MIRVALEN_WEB_WORKERS 3 CACHE STRING "the workers of a page's module with threads")

# w16_web_program(TARGET EXPORT_NAME NAME FILES HOST@MODULE...)
# Links TARGET as a program of a web page: a module made by the function
# NAME (MODULARIZE), with the page's half of the backend, Asyncify for the
# blocking message loops, and the files given (host path@path in the
# module) plus the font in its own files (TARGET.data).
function(w16_web_program target)
  cmake_parse_arguments(W "" "EXPORT_NAME" "FILES" ${ARGN})
  # SHELL: keeps each --preload-file with its file (options are de-duplicated).
  set(files "SHELL:--preload-file ${W16_FONT_FILE}@${W16_WEB_FONT_FILE}")
  foreach(f ${W_FILES})
    list(APPEND files "SHELL:--preload-file ${f}")
  endforeach()
  target_link_options(${target} PRIVATE
    -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
    -sMODULARIZE=1 -sEXPORT_NAME=${W_EXPORT_NAME}
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sTOTAL_STACK=1048576
    -sEXIT_RUNTIME=1 -sEXPORTED_RUNTIME_METHODS=FS
    -sENVIRONMENT=web
    --pre-js ${PROJECT_SOURCE_DIR}/platform/host/web_screen.js
    ${files})
  set_target_properties(${target} PROPERTIES SUFFIX ".js"
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/platform/host/web_screen.js)
  if(MIRVALEN_WEB_THREADS)
    # The workers load while the program starts rather than before it (the
    # first page comes as soon as without threads). Memory that grows and is
    # shared costs the page's script a check at each access: the script
    # reads the memory for each frame alone, so emcc's warning about it is
    # left out.
    target_link_options(${target} PRIVATE -pthread -sPTHREAD_POOL_SIZE=${MIRVALEN_WEB_WORKERS}
      -sPTHREAD_POOL_DELAY_LOAD=1 -Wno-pthreads-mem-growth
      -sENVIRONMENT=web,worker)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target}-threads)
  endif()
endfunction()
