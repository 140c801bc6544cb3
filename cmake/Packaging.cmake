# The installation as a whole: the documents, the Debian package made by
# CPack (cpack -G DEB in the build folder) and the uninstall target.
#
# The install rules of each program live beside it (shell/, tools/,
# platform/help/); the package takes whatever they install, with the
# prefix /usr.

# The reverse-domain name under which software centres know the program
# (its AppStream component), and the project's home page, which the
# AppStream description's screenshot lies under.
set(MIRVALEN_APP_ID "org.example.mirvalen")
set(MIRVALEN_HOMEPAGE "https://mirvalen.example.org")

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION share/doc/mirvalen)
# The copyright file: the project's licence, then the terms of every library
# linked into the programs statically (known once the programs are set up).
function(mirvalen_write_copyright)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE text)
  get_property(highway GLOBAL PROPERTY MIRVALEN_HIGHWAY_COPYRIGHT)
  if(highway AND EXISTS "${highway}")
    file(READ "${highway}" terms)
    string(APPEND text "\n\nHighway, linked into the programs (its Debian copyright file):\n\n${terms}")
  endif()
  # What zelkorin links in statically (cmake/QuickStart.cmake): pairs of a
  # name and its Debian copyright file.
  get_property(linked GLOBAL PROPERTY MIRVALEN_STATIC_COPYRIGHTS)
  while(linked)
    list(POP_FRONT linked name file)
    if(EXISTS "${file}")
      file(READ "${file}" terms)
      string(APPEND text "\n\n${name}, linked into zelkorin (its Debian copyright file):\n\n${terms}")
    endif()
  endwhile()
  file(WRITE ${PROJECT_BINARY_DIR}/copyright "${text}")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL mirvalen_write_copyright)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION share/doc/mirvalen)

set(CPACK_PACKAGE_NAME mirvalen)
set(CPACK_PACKAGE_VENDOR "Mirvalen developers")
set(CPACK_PACKAGE_CONTACT "Mirvalen developers <mirvalen@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-running demonstration of an image processing product")
set(CPACK_PACKAGE_DESCRIPTION
  "Mirvalen shows, on nine pages with a Hungarian user interface, what the
Zelkorin image processing product does: each page pairs a short text with
a picture as loaded and two processed versions of it (a developed
negative, brightness and contrast, mirroring, rotation, resizing, noise
filters, edge detection, emboss). It runs on w16, its own stand-in for
Windows 3.1, shown through SDL2 or headless.
.
zelkorin, a command line, applies the same operations to picture files:
it reads PNG, JPEG (CMYK too), TIFF, WebP, GIF, BMP of every depth and
encoding, and PCX, and writes PNG, JPEG, TIFF, WebP, BMP and PCX, keeping
their resolution, colour profile, EXIF data and texts.
.
libzelkorin and the Python package zelkorin (numpy arrays, with
zelkorin.dask for Dask clusters) give the operations to programs.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${MIRVALEN_HOMEPAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, found by dpkg-shlibdeps; the font is
# opened through fontconfig at run time, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL_image is opened by zelkorin when a BMP or PCX file needs it, and so
# named here too.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libsdl2-image-2.0-0")
# The Python package needs numpy, and its zelkorin.dask a Dask cluster.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-numpy")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-distributed")
# libzelkorin.so.1: its shlibs file, and ldconfig run when it comes and goes.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)

# make uninstall / cmake --build BUILD --target uninstall: removes every
# file that the last cmake --install listed in install_manifest.txt.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
    -P ${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake
  COMMENT "Removing the installed files"
  VERBATIM)
