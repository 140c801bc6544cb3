#!/usr/bin/env bash
# Builds the demonstration for a web browser into build-web/ (index.html and
# its files), compiled to WebAssembly with Debian's emscripten.
#
#   ./scripts/web.sh           build
#   ./scripts/web.sh --serve   build, then serve build-web/ on 127.0.0.1
#                              (port W16_WEB_PORT, 8016 unless given) with
#                              the pre-compressed files and the page's
#                              Content-Security-Policy (web/serve.py)
#   ./scripts/web.sh --tests   build, then build the platform's and the
#                              operations' tests for node (-sNODERAWFS) in
#                              build-web-node/ and run them, and the test
#                              of the bands on threads (build-web-threads/)
#   ./scripts/web.sh --bench   build, then build the operations' timing
#                              for node (build-web-node/bin/ops_timing.js;
#                              bench/web/wasm_vs_native.py runs it)
#
# Installs what it needs; builds the resource compiler (and the tool that
# names the font file) for this machine in build-web-native/; builds zlib,
# libpng, FreeType and Highway from Debian's source packages with emscripten into a
# cache folder (MIRVALEN_WEB_CACHE, else ~/.cache/mirvalen-web), fetched by
# scripts/debian-source.sh; then the page's two programs in build-web-cmake/,
# and again with threads (the libraries too, -pthread) in build-web-threads/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
serve=0
tests=0
bench=0
for a in "$@"; do
  case "$a" in
    --serve) serve=1 ;;
    --tests) tests=1 ;;
    --bench) bench=1 ;;
    *) echo "usage: $0 [--serve] [--tests] [--bench]" >&2; exit 2 ;;
  esac
done
. "$top/scripts/common.sh"

# ------------------------------------------------------------ packages
"$top/scripts/setup.sh" web
# emcc's optimising link runs node tools that need the machine's acorn.
export NODE_PATH=/usr/share/nodejs

# ------------------------------------------------ tools for this machine
native="$top/build-web-native"
echo "== tools for this machine"
cmake -S "$top" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIRVALEN_TESTS=OFF -DMIRVALEN_BENCHMARKS=OFF -DMIRVALEN_PYTHON=OFF >/dev/null
cmake --build "$native" --parallel "$jobs" --target w16rc w16fontfile desktop_icon
font=$("$native/bin/w16fontfile")

# --------------------------------------- libraries from Debian's sources
emver=$(emcc -dumpversion)
cache="${MIRVALEN_WEB_CACHE:-$HOME/.cache/mirvalen-web}"
# The recipe's number goes up whenever the libraries are built differently,
# into a folder of their own: a clone with the former recipe keeps its own.
recipe=3
prefix="$cache/emcc-$emver-r$recipe"
sources=(zlib libpng1.6 freetype highway)
fetched=0
# build_libraries PREFIX FLAGS: the four libraries compiled with FLAGS (the
# page's module with threads needs -pthread in every object) into PREFIX.
build_libraries() {
  local prefix=$1 flags=$2
  local stamp="$prefix/.built-$(echo "${sources[@]}" | tr " " -)"
  [ -f "$stamp" ] && return
  echo "== zlib, libpng, FreeType and Highway from Debian's sources into $prefix"
  if [ "$fetched" -eq 0 ]; then
    "$top/scripts/debian-source.sh" "$cache" "${sources[@]}"
    fetched=1
  fi
  src() { find "$cache/src" -maxdepth 1 -type d -name "$1-*" | head -n 1; }
  rm -rf "$prefix" "$cache/build" && mkdir -p "$prefix"

  z=$(src zlib)
  (cd "$z" && { emmake make distclean >/dev/null 2>&1 || true; } &&
     CFLAGS="-O3 $flags" emconfigure ./configure --static --prefix="$prefix" >/dev/null &&
     emmake make -j"$jobs" libz.a >/dev/null && emmake make install >/dev/null)

  p=$(src libpng1.6)
  emcmake cmake -S "$p" -B "$cache/build/libpng" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DSKIP_INSTALL_PROGRAMS=ON \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" >/dev/null
  cmake --build "$cache/build/libpng" --parallel "$jobs" --target install >/dev/null

  f=$(src freetype)
  emcmake cmake -S "$f" -B "$cache/build/freetype" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_DISABLE_BROTLI=ON >/dev/null
  cmake --build "$cache/build/freetype" --parallel "$jobs" --target install >/dev/null
  # Highway: the pixel kernels' portable vectors. The modules below are
  # compiled with WebAssembly's 128-bit SIMD (-msimd128), for which
  # Highway's one target is WASM, called without dispatch: the library's
  # own objects need no SIMD.
  h=$(src highway)
  # Highway 1.0 shuffles the bytes of a WebAssembly vector (TableLookupBytes,
  # and with it every byte permute, interleave and reversal) by a loop over
  # the sixteen bytes through memory, kept for an engine's fault that was
  # mended in 2021; the instruction itself (i8x16.swizzle) gives the same
  # bytes, an index of 16 or more giving 0, at a fraction of the time
  # (the mirror and the half turn of a 24-bit picture ran 50 times slower
  # than on this machine).
  python3 - "$h/hwy/ops/wasm_128-inl.h" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
loop = "#if 0\n  return Vec128<TI, NI>{wasm_i8x16_swizzle(bytes.raw, from.raw)};\n#else"
if loop in text:
    open(path, "w").write(text.replace(loop, loop.replace("#if 0", "#if 1", 1)))
elif "wasm_i8x16_swizzle(bytes.raw, from.raw)" not in text:
    sys.exit(path + ": no byte shuffle by i8x16.swizzle, nor the loop in its place")
PY
  emcmake cmake -S "$h" -B "$cache/build/highway" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${highway_static_flags[@]}" >/dev/null
  cmake --build "$cache/build/highway" --parallel "$jobs" --target install >/dev/null
  rm -rf "$cache/build"
  touch "$stamp"
}
build_libraries "$prefix" ""
# The page's module with threads, for a page that is cross-origin isolated.
build_libraries "$prefix-threads" "-pthread"

# The page needs the font's glyphs of the code page alone: an outline font
# is cut down to them (hinting, names and metrics kept), which makes the
# page's files 1.3 MB smaller. The browser test holds the text to the
# desktop's pixels. Any other kind of font goes in as it is.
case "$font" in
  *.ttf|*.otf)
    subset="$prefix/fonts/$(basename "$font")"
    if [ ! -f "$subset" ] || [ "$font" -nt "$subset" ]; then
      mkdir -p "$prefix/fonts"
      /usr/bin/python3 -c 'import sys; open(sys.argv[1], "w", encoding="utf-8").write(
          bytes(range(0x20, 0x100)).decode("cp1250", errors="ignore"))' "$prefix/fonts/cp1250.txt"
      /usr/bin/python3 -m fontTools.subset "$font" --output-file="$subset" \
        --text-file="$prefix/fonts/cp1250.txt" --hinting --name-IDs='*' --notdef-outline \
        --layout-features='' 2>/dev/null
    fi
    font="$subset" ;;
esac

# ---------------------------------------------------- the page's programs
echo "== the page's programs"
build="$top/build-web-cmake"
# libraries_in PREFIX: the cmake options that find the libraries there.
libraries_in() {
  libraries=(-DCMAKE_FIND_ROOT_PATH="$1" -Dhwy_DIR="$1/lib/cmake/hwy" \
    -DZLIB_LIBRARY="$1/lib/libz.a" -DZLIB_INCLUDE_DIR="$1/include" \
    -DPNG_LIBRARY="$1/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$1/include" \
    -DFREETYPE_LIBRARY="$1/lib/libfreetype.a" \
    -DFREETYPE_INCLUDE_DIR_ft2build="$1/include/freetype2" \
    -DFREETYPE_INCLUDE_DIR_freetype2="$1/include/freetype2")
}
# page_build DIR FLAGS CMAKE-OPTION...: the page's programs compiled with
# FLAGS besides the page's own.
# -O2, not -Os: at -Os the compiler keeps byte loops for fills and copies
# and calls for the small functions of every pixel loop, which made a page
# turn a third slower; at -O2 the module is as large (7 KB more compressed).
page_build() {
  local dir=$1 flags=$2
  shift 2
  emcmake cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="-fexceptions -msimd128 $flags" -DCMAKE_EXE_LINKER_FLAGS="-fexceptions" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS_RELEASE="-O2" \
    -DMIRVALEN_TESTS=OFF -DMIRVALEN_BENCHMARKS=OFF \
    -DW16RC_NATIVE="$native/bin/w16rc" -DW16_FONT_FILE="$font" "$@" >/dev/null
}
libraries_in "$prefix-threads"
page_build "$top/build-web-threads" -pthread -DMIRVALEN_WEB_THREADS=ON "${libraries[@]}"
cmake --build "$top/build-web-threads" --parallel "$jobs" --target mirvalen
libraries_in "$prefix"
page_build "$build" "" "${libraries[@]}"
cmake --build "$build" --parallel "$jobs" --target mirvalen w16help

out="$top/build-web"
rm -rf "$out" && mkdir -p "$out"
for f in mirvalen.js mirvalen.wasm mirvalen.data; do cp "$build/bin/$f" "$out/"; done
# The program with threads, which the page starts where it is cross-origin
# isolated: its files are the same as the other's (mirvalen.data serves
# both).
for f in mirvalen-threads.js mirvalen-threads.wasm mirvalen-threads.worker.js; do
  cp "$top/build-web-threads/bin/$f" "$out/"
done
if ! cmp -s "$top/build-web-threads/bin/mirvalen-threads.data" "$out/mirvalen.data"; then
  echo "$0: the program with threads has other files than the one without" >&2
  exit 1
fi
for f in w16help.js w16help.wasm w16help.data; do cp "$build/libexec/mirvalen/$f" "$out/"; done
for f in index.html page.css page.js sw.js manifest.webmanifest; do cp "$top/web/$f" "$out/"; done
# The icons of the installed page: the program's own icon, as the desktop
# entry has it.
for s in 192 512; do "$native/shell/desktop_icon" "$s" "$out/icon-$s.png"; done
# The page links to the project where its clone says where it came from
# (MIRVALEN_PROJECT_URL, else the clone's origin when that is a web address).
url="${MIRVALEN_PROJECT_URL:-$(git -C "$top" remote get-url origin 2>/dev/null || true)}"
case "$url" in
  http://*|https://*) link="The project: <a href=\"$url\">Mirvalen</a>, its source and its README." ;;
  *) link="The project: Mirvalen; its source and README come with this build." ;;
esac
python3 - "$out/index.html" "$link" <<'PY'
import sys
path, link = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read().replace("@PROJECT_LINK@", link)
open(path, "w", encoding="utf-8").write(text)
PY
# files.json: every file of the page with its size (the progress bar's
# totals, the offline copy's list); the offline copy is named by a digest
# of them all, so that a new build replaces it.
python3 - "$out" <<'PY'
import hashlib, json, os, sys
out = sys.argv[1]
names = sorted(n for n in os.listdir(out) if n != "files.json")
digest = hashlib.sha256()
for n in names:
    if n != "sw.js":
        digest.update(n.encode() + b"\0" + open(os.path.join(out, n), "rb").read())
version = digest.hexdigest()[:16]
sw = os.path.join(out, "sw.js")
text = open(sw).read().replace("@VERSION@", version)
open(sw, "w").write(text)
sizes = {n: os.path.getsize(os.path.join(out, n)) for n in names}
json.dump({"version": version, "sizes": sizes}, open(os.path.join(out, "files.json"), "w"), indent=1)
PY
# Each file pre-compressed beside it, for web/serve.py (and any server that
# serves NAME.br and NAME.gz in NAME's place).
for f in "$out"/*; do
  gzip -9 -n -k "$f"
  brotli -q 11 -k "$f"
done
echo "== built $out: $(du -cb "$out"/*.wasm "$out"/*.data | tail -n 1 | cut -f1) bytes of wasm and data"

if [ "$tests" -eq 1 ] || [ "$bench" -eq 1 ]; then
  if [ ! -f "$prefix/lib/libgtest.a" ]; then
    emcmake cmake -S /usr/src/googletest -B "$cache/build/googletest" -G Ninja \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=ON \
      -DCMAKE_CXX_FLAGS=-fexceptions >/dev/null
    cmake --build "$cache/build/googletest" --parallel "$jobs" --target install >/dev/null
    rm -rf "$cache/build"
  fi
  node_build="$top/build-web-node"
  # The tests read the machine's own files (the font, the test inputs);
  # Asyncify because the platform holds the page's backend too.
  emcmake cmake -S "$top" -B "$node_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="-fexceptions -msimd128" \
    -DCMAKE_EXE_LINKER_FLAGS="-fexceptions -sNODERAWFS=1 -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sEXIT_RUNTIME=1 -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sTOTAL_STACK=1048576" \
    -DMIRVALEN_TESTS=ON -DMIRVALEN_BENCHMARKS=ON -DGTest_DIR="$prefix/lib/cmake/GTest" \
    -DW16RC_NATIVE="$native/bin/w16rc" -DW16_FONT_FILE="$("$native/bin/w16fontfile")" \
    "${libraries[@]}" >/dev/null
fi

if [ "$bench" -eq 1 ]; then
  echo "== the operations' timing for node"
  cmake --build "$node_build" --parallel "$jobs" --target ops_timing
fi

if [ "$tests" -eq 1 ]; then
  echo "== the platform's and the operations' tests under node"
  cmake --build "$node_build" --parallel "$jobs" \
    --target platform_kernel_tests platform_file_tests platform_screen_tests platform_text_tests \
    ops_tests
  # The death tests need a second process, which node cannot give a module;
  # the example program's tests run programs. A page's module writes no
  # file through the atomic writer (node's file system lacks the devices,
  # FIFOs, sockets, unnamed files and descriptor paths its tests make and
  # check), has no installed data folder beside a program of its own, and
  # node's file system makes no FIFO.
  ctest --test-dir "$node_build" --output-on-failure --parallel "$jobs" \
    -E 'DeathTest|platform_example_tests|AtomicFile[A-Za-z]*\.|NotARegularFile|Files\.RelativeNamesFallBackToTheDataFolder|a_FIFO_without_a_writer'
  echo "== the bands of the program with threads under node"
  cmake --build "$top/build-web-threads" --parallel "$jobs" --target bands_web_test
  node --no-experimental-fetch "$top/build-web-threads/bin/bands_web_test.js"
fi

if [ "$serve" -eq 1 ]; then
  port="${W16_WEB_PORT:-8016}"
  exec /usr/bin/python3 "$top/web/serve.py" "$out" "$port"
fi
