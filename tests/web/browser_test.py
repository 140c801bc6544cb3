#!/usr/bin/python3
"""The demonstration in headless Chromium against the native headless backend.

Plays one list of steps twice: as a W16_SCRIPT for the native program on the
headless backend (its screenshots), and in the page built by
scripts/web.sh, served from this machine by the page's own server
(web/serve.py: pre-compressed files, the Content-Security-Policy), through
Chromium's own input events. After each step the screen on the page's
canvas must equal the native screenshot pixel for pixel. Help is the second
program of the page: its canvas shows the viewer's window alone, which must
equal the same rectangle of the native viewer's screenshot.

Then, each in a browser of its own: a phone (390 x 844, touch: taps, a
double tap, the key bar), a 1920 x 1080 display (scale 2, and at least 2 in
full screen), ?page=5 and the address following the pages, the network (the
bytes before page 1, raw and compressed, with the help viewer fetched only
after it; the time to page 1 at 10 Mbit/s with 40 ms latency and from the
cache, medians of 5; a reload with the network off through the service
worker), the page served without the headers that isolate it (the program
without threads, where the isolated page runs the one with threads), and
the page opened from file://. The page-turn times in the
browser are printed beside the native headless backend's.

    browser_test.py --page build-web --program build-web-native/bin/mirvalen \\
        --pictures pictures --out DIR

Exit code 0 when every check passes; the web screens of steps that differ
are left in DIR beside the native ones.
"""
import argparse
import base64
import functools
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web"))
import serve  # noqa: E402  the page's own server

WIDTH, HEIGHT = 640, 480

# Screen points of the main window on a 640 x 480 screen.
NEXT = (228, 231)         # the Next button
PREVIOUS = (73, 231)      # the Previous button
ACTION_MENU = (30, 29)    # "Művelet" on the menu bar
HELP_MENU = (98, 29)      # "Súgó" on the menu bar
HELP_CONTENTS = (120, 47) # its first item: the help viewer
SYSTEM_INFO = (150, 84)   # "Rendszer információ..."
ABOUT = (130, 110)        # "Magamról..."
SYSTEM_INFO_OK = (315, 311)
ABOUT_CAPTION = (300, 118)  # the About box's caption
TEXT_BOX = (150, 100)       # the page's text, which has a scroll bar
MINIMIZE_BOX = (630, 10)    # the main window's minimize box
ICON = (40, 420)            # the minimised window's icon at the bottom left

# (name, actions, screen): actions are ("click", x, y), ("drag", x1, y1, x2,
# y2), ("wheel", x, y, notches), ("key", name) or ("help-key", name) (to
# the viewer); screen is "program" or "help".
STEPS = [("page1", [], "program"),
         # The wheel over the text box scrolls it, as the native wheel does.
         ("page1-wheel", [("wheel",) + TEXT_BOX + (-1,)], "program")]
STEPS += [("page%d" % n, [("click",) + NEXT], "program") for n in range(2, 10)]
STEPS += [
    ("menu", [("click",) + HELP_MENU], "program"),
    ("about", [("click",) + ABOUT], "program"),
    # Dragging the box's caption moves it, with the mouse captured meanwhile.
    ("about-moved", [("drag",) + ABOUT_CAPTION + (ABOUT_CAPTION[0] - 100, ABOUT_CAPTION[1] - 60)],
     "program"),
    ("about-closed", [("key", "enter")], "program"),
    ("sysinfo", [("click",) + HELP_MENU, ("click",) + SYSTEM_INFO], "program"),
    ("sysinfo-closed", [("click",) + SYSTEM_INFO_OK], "program"),
    ("help", [("click",) + HELP_MENU, ("click",) + HELP_CONTENTS], "help"),
    # Alt+F4 to the viewer ends it: its canvas leaves the page and the
    # program's screen is as before.
    ("help-closed", [("help-key", "alt+f4")], "program"),
    # Minimised, the program is its icon on the desktop; a double click on
    # the icon brings it back as it was.
    ("minimised", [("click",) + MINIMIZE_BOX], "program"),
    ("restored", [("click",) + ICON, ("click",) + ICON], "program"),
]

# On the phone, from page 1: Next by a tap, the menu by a tap; Esc from the
# key bar closes it; minimised by a tap, restored by a double tap.
PHONE_STEPS = [("phone-page2", [("click",) + NEXT]),
               ("phone-menu", [("click",) + ACTION_MENU]),
               ("phone-menu-closed", [("key", "esc")]),
               ("phone-minimised", [("click",) + MINIMIZE_BOX]),
               ("phone-restored", [("click",) + ICON, ("click",) + ICON])]

# Back in the browser from page 6 (reached by ?page=5 and Next) to page 5.
BACK_STEPS = [("back-page5", [("click",) + NEXT] * 5 + [("click",) + PREVIOUS])]

# Chromium's key events for the key names the steps use.
KEYS = {"enter": {"key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13, "text": "\r"},
        "alt": {"key": "Alt", "code": "AltLeft", "windowsVirtualKeyCode": 18},
        "f4": {"key": "F4", "code": "F4", "windowsVirtualKeyCode": 115},
        "f6": {"key": "F6", "code": "F6", "windowsVirtualKeyCode": 117},
        "tab": {"key": "Tab", "code": "Tab", "windowsVirtualKeyCode": 9}}
ALT = 1  # Chromium's modifier bit

MB = 1000 * 1000
TRANSFER_GOAL = 2.0 * MB  # bytes before page 1, compressed


# ------------------------------------------------------------------ PNG

def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG as rows of (r, g, b) bytes."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width, height, channels = 8, b"", 0, 0, 3
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6) and body[12] == 0, "plain 8-bit RGB(A) only"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        rows.append(bytes(line) if channels == 3 else bytes(
            v for j, v in enumerate(line) if j % 4 != 3))
    return width, height, rows


def write_png(path, width, height, rgb):
    """rgb: width * height * 3 bytes, rows top-down."""
    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# --------------------------------------------------------------- native

def script_line(action):
    """A step's action as a line of W16_SCRIPT."""
    if action[0] == "drag":
        return "drag %d %d %d %d" % action[1:]
    if action[0] == "wheel":
        return "wheel %d %d %d" % action[1:]
    if action[0] == "click":
        return "click %d %d" % action[1:]
    return "key " + action[1]


def native_env(**settings):
    env = dict(os.environ, W16_BACKEND="headless", W16_SCREEN="%dx%d" % (WIDTH, HEIGHT), **settings)
    for k in ("W16_TRACE", "W16_HELP_TRACE", "W16_COLOR_BITS", "W16_DESKTOP", "DISPLAY"):
        if k not in settings:
            env.pop(k, None)
    return env


def run_native(program, pictures, env):
    run = subprocess.run([program], cwd=pictures, env=env, timeout=120,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # 3: the script is used up while the program still waits for input.
    if run.returncode != 3:
        sys.exit("native run ended with %d: %s" % (run.returncode, run.stderr.decode()))


def native_screens(program, pictures, out):
    """Runs the steps on the headless backend; the native screenshot of each."""
    lines, help_lines, shots, last = [], [], {}, None
    for name, actions, screen in STEPS:
        for a in actions:
            if a[0] == "help-key":
                help_lines.append("key " + a[1])
            else:
                lines.append(script_line(a))
        if screen == "help":
            shots[name] = os.path.join(out, "help.native.png")
            help_lines.insert(0, "shot " + shots[name])
        elif any(a[0] != "help-key" for a in actions) or last is None:
            shots[name] = last = os.path.join(out, name + ".native.png")
            lines.append("shot " + shots[name])
        else:
            shots[name] = last  # the viewer's steps leave the program's screen as it was
    script = os.path.join(out, "program.script")
    help_script = os.path.join(out, "help.script")
    open(script, "w").write("\n".join(lines) + "\n")
    open(help_script, "w").write("\n".join(help_lines) + "\n")
    run_native(program, pictures, native_env(W16_SCRIPT=script, W16_HELP_SCRIPT=help_script))
    deadline = time.time() + 30  # the viewer runs on as a process of its own
    while time.time() < deadline:
        try:
            read_png(shots["help"])
            break
        except (OSError, AssertionError, zlib.error, ValueError):
            time.sleep(0.1)
    return shots


def native_plain(program, pictures, out, steps):
    """The screenshot after each of `steps` (name, actions), from page 1."""
    lines, shots = [], {}
    for name, actions in steps:
        lines += [script_line(a) for a in actions]
        shots[name] = os.path.join(out, name + ".native.png")
        lines.append("shot " + shots[name])
    script = os.path.join(out, "plain.script")
    open(script, "w").write("\n".join(lines) + "\n")
    run_native(program, pictures, native_env(W16_SCRIPT=script))
    return shots


def native_turn_times(program, pictures, out, runs=5):
    """Milliseconds of each page turn on the headless backend, from the click
    to the frame presented, the median of `runs` runs. The script's
    "counts" writes a trace line as the program waits for input again, once
    the page is painted and presented; the trace is a pipe read as it comes,
    so that the time between two lines with a click between them is the
    turn's."""
    lines = ["counts"]
    for _ in range(2, 10):
        lines += ["click %d %d" % NEXT, "counts"]
    script = os.path.join(out, "turns.script")
    open(script, "w").write("\n".join(lines) + "\n")
    fifo = os.path.join(out, "turns.trace")
    per_page = {n: [] for n in range(2, 10)}
    for _ in range(runs):
        os.mkfifo(fifo)
        times = []

        def read():
            with open(fifo, "rb") as f:
                for line in f:
                    if line.startswith(b'{"event":"counts"'):
                        times.append(time.perf_counter())
        reader = threading.Thread(target=read)
        reader.start()
        try:
            run_native(program, pictures, native_env(W16_SCRIPT=script, W16_TRACE=fifo))
        finally:
            reader.join(timeout=30)
            os.unlink(fifo)
        if len(times) != 9:
            sys.exit("the native run traced %d counts, not 9" % len(times))
        for n in range(2, 10):
            per_page[n].append((times[n - 1] - times[n - 2]) * 1000)
    return {n: statistics.median(v) for n, v in per_page.items()}


# ------------------------------------------------------------------ web

def serve_page(folder, isolated=True):
    server = serve.server(folder, 0, isolated)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(width=1100, height=1000, mobile=False):
    """Headless Chromium; `mobile`: a phone's viewport with touch."""
    options = webdriver.ChromeOptions()
    options.add_argument("--headless=new")
    options.add_argument("--window-size=%d,%d" % (width, height))
    options.add_argument("--force-device-scale-factor=1")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses its sandbox to root
    options.binary_location = "/usr/bin/chromium"
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    if mobile or (width, height) == (1920, 1080):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile,
            "screenWidth": width, "screenHeight": height})
    if mobile:
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                               {"enabled": True, "maxTouchPoints": 5})
    return driver


PROGRAMS_JS = """
var page = window.w16Page;
if (!page) return [];
return page.programs.map(function (p) {
    return {waiting: p.wake !== null, queued: p.queue.length, draws: p.draws,
            firstWait: p.firstWaitMs, lastDraw: p.lastDrawMs, lastInput: p.lastInputMs};
});"""


def wait_for(driver, script, what, timeout=30.0, *args):
    """Waits until `script` returns a true value; that value."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        got = driver.execute_script(script, *args)
        if got:
            return got
        time.sleep(0.05)
    raise TimeoutError(what)


def wait_gone(driver, index, timeout=30.0):
    """Waits until the page has no program `index` any more, nor its canvas."""
    wait_for(driver, "return window.w16Page.programs.length <= arguments[0] &&"
             " document.querySelectorAll('#w16-screen canvas').length === arguments[0] + 1;",
             "program %d is still on the page" % index, timeout, index)


def wait_idle(driver, index, timeout=30.0):
    """Waits until program `index` of the page waits for input with nothing
    queued and has drawn nothing for a while; its state then."""
    deadline = time.time() + timeout
    last, calm = None, 0
    while time.time() < deadline:
        programs = driver.execute_script(PROGRAMS_JS)
        if len(programs) > index:
            p = programs[index]
            state = (p["waiting"], p["queued"], p["draws"])
            calm = calm + 1 if state == last and p["waiting"] and p["queued"] == 0 else 0
            last = state
            if calm >= 4:
                return p
        time.sleep(0.05)
    raise TimeoutError("program %d never came to rest" % index)


CANVAS_JS = """
var p = window.w16Page.programs[arguments[0]];
var c = arguments[1] ? p.desktop : p.canvas;
var d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
var s = "";
for (var i = 0; i < d.length; i += 32768)
    s += String.fromCharCode.apply(null, d.subarray(i, Math.min(i + 32768, d.length)));
return btoa(s);"""


def canvas_rgba(driver, index=0, whole_screen=True):
    return base64.b64decode(driver.execute_script(CANVAS_JS, index, whole_screen))


SCREEN_RECT_JS = ("var r = document.getElementById('w16-screen').getBoundingClientRect();"
                  "return [r.left, r.top, r.width, r.height];")


def to_page(driver, x, y):
    """The CSS point of the page at the middle of emulated pixel (x, y)."""
    left, top, width, height = driver.execute_script(SCREEN_RECT_JS)
    return left + (x + 0.5) * width / WIDTH, top + (y + 0.5) * height / HEIGHT


def act(driver, action, touch=False):
    send_mouse = functools.partial(driver.execute_cdp_cmd, "Input.dispatchMouseEvent")
    send_touch = functools.partial(driver.execute_cdp_cmd, "Input.dispatchTouchEvent")
    if action[0] == "click" and touch:
        x, y = to_page(driver, *action[1:])
        send_touch({"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        send_touch({"type": "touchEnd", "touchPoints": []})
    elif action[0] == "click":
        x, y = to_page(driver, *action[1:])
        send_mouse({"type": "mouseMoved", "x": x, "y": y})
        send_mouse({"type": "mousePressed", "x": x, "y": y, "button": "left", "clickCount": 1})
        send_mouse({"type": "mouseReleased", "x": x, "y": y, "button": "left", "clickCount": 1})
    elif action[0] == "drag":
        # As the native script's drag: pressed at the first point, moved
        # there in four steps, released.
        x1, y1, x2, y2 = action[1:]
        px, py = to_page(driver, x1, y1)
        send_mouse({"type": "mouseMoved", "x": px, "y": py})
        send_mouse({"type": "mousePressed", "x": px, "y": py, "button": "left", "clickCount": 1})
        for step in range(1, 5):
            px, py = to_page(driver, x1 + (x2 - x1) * step // 4, y1 + (y2 - y1) * step // 4)
            send_mouse({"type": "mouseMoved", "x": px, "y": py, "button": "left", "buttons": 1})
        px, py = to_page(driver, x2, y2)
        send_mouse({"type": "mouseReleased", "x": px, "y": py, "button": "left", "clickCount": 1})
    elif action[0] == "wheel":
        x, y = to_page(driver, action[1], action[2])
        send_mouse({"type": "mouseMoved", "x": x, "y": y})
        send_mouse({"type": "mouseWheel", "x": x, "y": y, "deltaX": 0,
                    "deltaY": -100 * action[3]})
    elif action[0] == "key" and touch:
        # The phone's keys come from the key bar under the screen.
        names = {"esc": "Escape", "enter": "Enter", "tab": "Tab", "alt": "Alt", "f1": "F1",
                 "alt+f4": "Alt F4"}
        driver.find_element("css selector", '#w16-keys button[data-keys="%s"]'
                            % names[action[1]]).click()
    else:
        names = action[1].split("+")
        modifiers = ALT if "alt" in names[:-1] else 0
        send = functools.partial(driver.execute_cdp_cmd, "Input.dispatchKeyEvent")
        for n in names:
            send(dict(KEYS[n], type="keyDown", modifiers=modifiers))
        for n in reversed(names):
            up = {k: v for k, v in KEYS[n].items() if k != "text"}
            send(dict(up, type="keyUp", modifiers=modifiers if n != "alt" else 0))


def compare(name, rgba, native_path, out, only_opaque):
    """Pixels that differ between the canvas and the native screenshot, and
    how many were compared; writes the web screen beside the native one when
    any differs."""
    width, height, rows = read_png(native_path)
    assert (width, height) == (WIDTH, HEIGHT), native_path
    differ = compared = 0
    rgb = bytearray(WIDTH * HEIGHT * 3)
    for y in range(HEIGHT):
        row = rows[y]
        for x in range(WIDTH):
            i = (y * WIDTH + x) * 4
            rgb[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3] = rgba[i:i + 3]
            if only_opaque and rgba[i + 3] != 255:
                continue
            compared += 1
            if rgba[i:i + 3] != row[x * 3:x * 3 + 3]:
                differ += 1
    if differ:
        write_png(os.path.join(out, name + ".web.png"), WIDTH, HEIGHT, bytes(rgb))
    return differ, compared


def same_screen(driver, name, native_path, out):
    """The page's whole screen equals the native screenshot; (ok, detail)."""
    differ, compared = compare(name, canvas_rgba(driver), native_path, out, False)
    return differ == 0 and compared == WIDTH * HEIGHT, "%d of %d pixels differ" % (differ, compared)


def count_colour(rgba, colour, tolerance=0):
    """Pixels of the screen within `tolerance` of an RGB colour in each channel."""
    n = 0
    r0, g0, b0 = colour
    for i in range(0, len(rgba), 4):
        if (abs(rgba[i] - r0) <= tolerance and abs(rgba[i + 1] - g0) <= tolerance and
                abs(rgba[i + 2] - b0) <= tolerance):
            n += 1
    return n


class Checks:
    def __init__(self):
        self.passed, self.failed = [], []

    def __call__(self, name, ok, detail=""):
        print("%-22s %s%s" % (name, "ok" if ok else "FAILED", ": " + detail if detail else ""),
              flush=True)
        (self.passed if ok else self.failed).append(name)
        return ok


def severe_logs(driver):
    return [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]


# ------------------------------------------------------------ sessions

def put_photo(driver, path):
    """Gives the page's file input a photo; the status line it leaves."""
    driver.execute_script("document.getElementById('w16-picture-status').textContent = '';")
    driver.find_element("id", "w16-picture").send_keys(path)
    text = wait_for(driver, "var s = document.getElementById('w16-picture-status');"
                    "return s.textContent.indexOf('…') < 0 && s.textContent ?"
                    " [s.textContent, s.classList.contains('problem')] : null;",
                    "the page never said what became of " + path, 30)
    wait_idle(driver, 0)
    return text


def desktop_session(server, shots, out, check, turns, pictures):
    """The steps at scale 1, compared with the native screens; then the
    page's own parts: the wheel, the key that leaves the screen, photos, the
    policy, a normal exit."""
    driver = browser()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    try:
        driver.get(url + "?scale=1")
        size = driver.execute_script(SCREEN_RECT_JS)[2:]
        if size != [WIDTH, HEIGHT]:
            check("scale 1", False, "the screen element is %s CSS pixels" % size)
        wait_idle(driver, 0)
        # Isolated by its server's headers, the page runs the program with
        # threads.
        threads = driver.execute_script(
            "return [window.crossOriginIsolated, window.w16Threads, performance.getEntriesByType("
            "'resource').map(function (e) { return e.name.split('/').pop(); })"
            ".filter(function (n) { return /^mirvalen.*[.]wasm$/.test(n); })];")
        check("threads where isolated", threads[0] is True and threads[1] is True and
              threads[2] == ["mirvalen-threads.wasm"], str(threads))
        for name, actions, screen in STEPS:
            for a in actions:
                act(driver, a)
            index = 1 if screen == "help" else 0
            if any(a[0] == "help-key" for a in actions):
                wait_gone(driver, 1)
            state = wait_idle(driver, index)
            if name.startswith("page") and name[4:].isdigit() and name != "page1":
                turns[int(name[4:])] = state["lastDraw"] - state["lastInput"]
            if screen == "help":
                rgba = canvas_rgba(driver, 1, False)
                differ, compared = compare(name, rgba, shots["help"], out, True)
                # The viewer's window, at least, must have been compared.
                check(name, differ == 0 and compared >= 200 * 200,
                      "%d of %d pixels differ" % (differ, compared))
            else:
                check(name, *same_screen(driver, name, shots[name], out))
        # Restored, the program is pixel for pixel what it was before.
        check("restored as before", read_png(shots["restored"]) == read_png(shots["help-closed"]),
              "the native screens before minimising and after restoring")
        check("title", driver.title == "A Zelkorint bemutató program", driver.title)

        # The wheel over the screen never scrolls the page; over the text it does.
        driver.execute_script("window.scrollTo(0, 0);")
        act(driver, ("wheel", 400, 300, -3))
        over_screen = driver.execute_script("return window.scrollY;")
        x, y = driver.execute_script("var r = document.querySelector('.about').getBoundingClientRect();"
                                     "return [r.left + 10, r.top + 10];")
        driver.execute_cdp_cmd("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": x, "y": y,
                                                             "deltaX": 0, "deltaY": 300})
        over_text = wait_for(driver, "return window.scrollY;", "the page's text did not scroll", 5)
        check("wheel", over_screen == 0 and over_text > 0,
              "scrolled %d over the screen, %d over the text" % (over_screen, over_text))
        driver.execute_script("window.scrollTo(0, 0);")
        wait_idle(driver, 0)

        # F6 leaves the screen; Tab then goes through the page, not to the program.
        inputs = driver.execute_script("return window.w16Page.programs[0].lastInputMs;")
        act(driver, ("key", "f6"))
        left_to = driver.execute_script("return document.activeElement.id;")
        act(driver, ("key", "tab"))
        tabbed = driver.execute_script("return [document.activeElement.id || document.activeElement.tagName,"
                                       " window.w16Page.programs[0].lastInputMs];")
        check("F6 leaves the screen", left_to == "w16-fullscreen" and tabbed[0] != "w16-screen" and
              tabbed[1] == inputs, "F6 to %s, Tab to %s" % (left_to, tabbed[0]))
        act(driver, ("click", 300, 10))  # a click on the caption: the screen has the keys again
        check("a click returns", driver.execute_script(
            "return document.activeElement.id;") == "w16-screen")
        wait_idle(driver, 0)

        # Photos: in place of the current page's picture (page 9's), PNG
        # and JPEG; a file that is no picture says why.
        folder = tempfile.mkdtemp()
        try:
            png = os.path.join(folder, "red.png")
            write_png(png, 64, 48, bytes([200, 30, 60]) * (64 * 48))
            text, problem = put_photo(driver, png)
            shown = count_colour(canvas_rgba(driver), (200, 30, 60))
            check("PNG photo", not problem and shown >= 20000,
                  "%s; %d pixels of its colour" % (text, shown))
            # PCX files, decoded by the page itself: one plane with its
            # palette and three planes. The pane then shows another picture.
            for name in ("ures.pcx", "korona.pcx"):
                before = canvas_rgba(driver)
                text, problem = put_photo(driver, os.path.join(os.path.abspath(pictures), name))
                check("PCX photo " + name, not problem and canvas_rgba(driver) != before, text)
            jpeg = os.path.join(folder, "green.jpg")
            data = driver.execute_script(
                "var c = document.createElement('canvas'); c.width = 64; c.height = 48;"
                "var g = c.getContext('2d'); g.fillStyle = 'rgb(30,160,90)'; g.fillRect(0, 0, 64, 48);"
                "return c.toDataURL('image/jpeg', 0.95).split(',')[1];")
            open(jpeg, "wb").write(base64.b64decode(data))
            text, problem = put_photo(driver, jpeg)
            shown = count_colour(canvas_rgba(driver), (30, 160, 90), 6)
            check("JPEG photo", not problem and shown >= 20000,
                  "%s; %d pixels of its colour" % (text, shown))
            bad = os.path.join(folder, "notes.png")
            open(bad, "wb").write(b"these are notes, not a picture\n")
            text, problem = put_photo(driver, bad)
            check("refused photo", problem and "not used" in text, text)
            # On every page: page 8 shows it too; restored: the pages' own.
            driver.find_element("id", "w16-every-page").click()
            wait_idle(driver, 0)
            act(driver, ("click",) + PREVIOUS)
            wait_idle(driver, 0)
            shown = count_colour(canvas_rgba(driver), (30, 160, 90), 6)
            check("on every page", shown >= 20000, "%d pixels of its colour on page 8" % shown)
            act(driver, ("click",) + NEXT)
            wait_idle(driver, 0)
            driver.find_element("id", "w16-restore").click()
            wait_idle(driver, 0)
            check("pictures restored", *same_screen(driver, "pictures-restored",
                                                    shots["restored"], out))
        finally:
            for name in os.listdir(folder):
                os.unlink(os.path.join(folder, name))
            os.rmdir(folder)

        # The policy: sent by the server, stated by the page, and no
        # violation so far.
        policy = driver.execute_script(
            "return fetch('index.html').then(function (r) {"
            " return r.headers.get('Content-Security-Policy'); });")
        meta = driver.execute_script(
            "var m = document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]');"
            " return m ? m.content : '';")
        check("policy", bool(policy) and policy.startswith(meta) and "'unsafe-eval'" not in policy
              and "frame-ancestors 'none'" in policy and "script-src 'self' 'wasm-unsafe-eval'" in meta,
              policy or "no Content-Security-Policy header")

        # A normal exit: Alt+F4, Yes; no error in the console.
        errors = severe_logs(driver)
        act(driver, ("click", 300, 10))  # the keyboard to the screen again
        wait_idle(driver, 0)
        act(driver, ("key", "alt+f4"))
        wait_idle(driver, 0)
        act(driver, ("key", "enter"))
        ended = wait_for(driver, "var s = document.getElementById('w16-status').textContent;"
                         " return s.indexOf('ended') >= 0 ? s : null;", "the program did not end", 15)
        errors += severe_logs(driver)
        check("normal exit", not errors, ended + (" " + " | ".join(errors) if errors else ""))

        # The policy is enforced: an inline script does not run.
        ran = driver.execute_script(
            "var s = document.createElement('script'); s.textContent = 'window.w16Inline = 1;';"
            " document.head.appendChild(s); return window.w16Inline === 1;")
        blocked = [m for m in severe_logs(driver) if "Content Security Policy" in m]
        check("policy enforced", not ran and bool(blocked), "an inline script %s" %
              ("ran" if ran else "was refused"))
    finally:
        driver.quit()


def page_session(server, shots, out, check):
    """?page=5 is the native page 5; the address and the reading follow the
    pages; Back in the browser turns back."""
    driver = browser()
    try:
        driver.get("http://127.0.0.1:%d/?scale=1&page=5" % server.server_address[1])
        wait_for(driver, "return window.w16CurrentPage === 5;", "?page=5 never reached page 5")
        wait_idle(driver, 0)
        check("?page=5", *same_screen(driver, "page5-linked", shots["page5"], out))
        act(driver, ("click",) + NEXT)
        wait_for(driver, "return window.w16CurrentPage === 6;", "Next never reached page 6")
        wait_idle(driver, 0)
        address = driver.execute_script("return location.search;")
        reading = driver.execute_script(
            "var r = document.getElementById('w16-reading');"
            " return [document.getElementById('w16-reading-title').textContent,"
            " r.closest('[lang]').lang, document.getElementById('w16-screen').lang];")
        check("address follows", "page=6" in address and reading[0].startswith("Page 6 of 9") and
              reading[1:] == ["en", "hu"], "%s, %s" % (address, reading))
        driver.back()
        wait_for(driver, "return window.w16CurrentPage === 5;", "Back never returned to page 5")
        wait_idle(driver, 0)
        check("Back", *same_screen(driver, "page5-back", shots["back-page5"], out))
    finally:
        driver.quit()


HELP_MINIMIZE_BOX = (609, 30)  # the help viewer's minimize box


def opaque(rgba, left, top, right, bottom):
    return sum(1 for y in range(top, bottom) for x in range(left, right)
               if rgba[(y * WIDTH + x) * 4 + 3] == 255)


def help_icon_session(server, check):
    """The help viewer minimised is its icon on the page, over the program's
    window (the two programs share the page's screen); a double click on it
    brings the viewer back."""
    driver = browser()
    try:
        driver.get("http://127.0.0.1:%d/?scale=1" % server.server_address[1])
        wait_idle(driver, 0)
        for a in (("click",) + HELP_MENU, ("click",) + HELP_CONTENTS):
            act(driver, a)
            wait_idle(driver, 0)
        wait_for(driver, "return window.w16Page.programs.length > 1", "no help viewer", 30)
        wait_idle(driver, 1)
        act(driver, ("click",) + HELP_MINIMIZE_BOX)
        wait_idle(driver, 1)
        rgba = canvas_rgba(driver, 1, False)
        icon, window = opaque(rgba, 0, 392, 96, 480), opaque(rgba, 200, 100, 400, 200)
        takes = driver.execute_script("return window.w16Page.programs[1].covers(%d, %d);" % ICON)
        for _ in range(2):
            act(driver, ("click",) + ICON)
        wait_idle(driver, 1)
        back = opaque(canvas_rgba(driver, 1, False), 200, 100, 400, 200)
        check("help viewer's icon", icon == 96 * 88 and window == 0 and takes and back == 200 * 100,
              "icon %d pixels, window %d while minimised, %d after the double click"
              % (icon, window, back))
    finally:
        driver.quit()


def inside_viewport(driver):
    """(the screen element lies wholly inside the viewport, its rectangle)"""
    left, top, width, height = driver.execute_script(SCREEN_RECT_JS)
    vw, vh = driver.execute_script("return [window.innerWidth, window.innerHeight];")
    return (left >= 0 and top >= 0 and left + width <= vw + 0.5 and top + height <= vh + 0.5,
            [round(v) for v in (left, top, width, height)])


def phone_session(server, shots, out, check):
    driver = browser(390, 844, mobile=True)
    try:
        driver.get("http://127.0.0.1:%d/" % server.server_address[1])
        wait_idle(driver, 0)
        inside, rect = inside_viewport(driver)
        bar = driver.execute_script("return !document.getElementById('w16-keys').hidden;")
        check("phone: whole screen", inside and rect[2] >= 380 and bar,
              "screen at %s in 390 x 844, key bar %s" % (rect, "shown" if bar else "hidden"))
        for name, actions in PHONE_STEPS:
            for a in actions:
                act(driver, a, touch=True)
            wait_idle(driver, 0)
            check(name, *same_screen(driver, name, shots[name], out))
        moved = driver.execute_script("return [window.scrollX, window.scrollY,"
                                      " window.visualViewport ? window.visualViewport.scale : 1];")
        check("phone: no zoom, no scroll", moved == [0, 0, 1], str(moved))
        driver.save_screenshot(os.path.join(out, "phone.png"))
    finally:
        driver.quit()


def large_session(server, out, check):
    driver = browser(1920, 1080)
    try:
        driver.get("http://127.0.0.1:%d/" % server.server_address[1])
        wait_idle(driver, 0)
        inside, rect = inside_viewport(driver)
        scale = driver.execute_script("return window.w16Scale;")
        check("1920 x 1080", inside and scale == 2, "scale %s, screen at %s" % (scale, rect))
        driver.save_screenshot(os.path.join(out, "large.png"))
        x, y = driver.execute_script(
            "var r = document.getElementById('w16-fullscreen').getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2];")
        send = functools.partial(driver.execute_cdp_cmd, "Input.dispatchMouseEvent")
        send({"type": "mousePressed", "x": x, "y": y, "button": "left", "clickCount": 1})
        send({"type": "mouseReleased", "x": x, "y": y, "button": "left", "clickCount": 1})
        full = wait_for(driver, "return document.fullscreenElement ? [window.w16Scale,"
                        " window.innerWidth, window.innerHeight] : null;", "no full screen", 10)
        inside, rect = inside_viewport(driver)
        check("full screen", inside and full[0] >= 2,
              "scale %s on %d x %d, screen at %s" % (full[0], full[1], full[2], rect))
        driver.save_screenshot(os.path.join(out, "fullscreen.png"))
    finally:
        driver.quit()


RESOURCES_JS = """
var first = arguments[0];
var all = performance.getEntriesByType("navigation").concat(performance.getEntriesByType("resource"));
return all.map(function (e) {
    return {name: e.name.split("/").pop().split("?")[0] || "index.html", start: e.startTime,
            end: e.responseEnd, transfer: e.transferSize, encoded: e.encodedBodySize,
            decoded: e.decodedBodySize};
});"""


def fetch_file(server, name, accept):
    request = urllib.request.Request("http://127.0.0.1:%d/%s" % (server.server_address[1], name),
                                     headers={"Accept-Encoding": accept})
    with urllib.request.urlopen(request) as r:
        return r.headers.get("Content-Encoding") or "identity", len(r.read())


def gzip_size(server, name):
    """The bytes of a file of the page as the server sends it to a browser
    that takes gzip alone."""
    return fetch_file(server, name, "gzip")[1]


def encodings(server, entries):
    """The encodings the server chose for the files, for a browser that takes br."""
    return {fetch_file(server, e["name"], "gzip, deflate, br")[0] for e in entries}


def network_session(server, shots, out, check):
    """Bytes and times over an emulated network, the cache, and offline."""
    url = "http://127.0.0.1:%d/?scale=1" % server.server_address[1]
    driver = browser()
    try:
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 40, "downloadThroughput": 10e6 / 8,
            "uploadThroughput": 10e6 / 8})
        slow = []
        for run in range(5):
            driver.get(url + "&offline=0")  # no service worker: every byte over the link
            first = wait_idle(driver, 0, 60)["firstWait"]
            slow.append(first)
            if run == 0:
                entries = driver.execute_script(RESOURCES_JS)
                before = [e for e in entries if e["end"] <= first]
                encoded = sum(e["encoded"] for e in before)
                decoded = sum(e["decoded"] for e in before)
                transfer = sum(e["transfer"] for e in before)
                for e in sorted(before, key=lambda e: -e["decoded"]):
                    print("    %-22s %9d bytes, %9d compressed" % (e["name"], e["decoded"],
                                                                   e["encoded"]))
                help_early = [e["name"] for e in entries
                              if e["name"].startswith("w16help") and e["start"] < first]
                gzipped = sum(gzip_size(server, e["name"]) for e in before)
                check("bytes before page 1", gzipped <= TRANSFER_GOAL and encoded <= TRANSFER_GOAL
                      and not help_early,
                      "%d raw; %d as sent (%s), %d with headers; %d as gzip; help viewer before"
                      " page 1: %s" % (decoded, encoded, "/".join(sorted(encodings(server, before))),
                                       transfer, gzipped, help_early or "nothing"))
        print("    page 1 at 10 Mbit/s, 40 ms: %s ms; median %.0f ms"
              % (", ".join("%.0f" % t for t in slow), statistics.median(slow)))
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": False})
        # One visit with the service worker; then from its cache.
        driver.get(url)
        wait_idle(driver, 0)
        wait_for(driver, "return navigator.serviceWorker.controller !== null &&"
                 " navigator.serviceWorker.controller.state === 'activated';",
                 "the service worker never took the page", 60)
        cached = []
        for _ in range(5):
            driver.get(url)
            cached.append(wait_idle(driver, 0)["firstWait"])
        print("    page 1 from the cache: %s ms; median %.0f ms"
              % (", ".join("%.0f" % t for t in cached), statistics.median(cached)))
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        driver.refresh()
        wait_idle(driver, 0, 60)
        ok, detail = same_screen(driver, "offline", shots["page1"], out)
        check("offline reload", ok, detail)
        return statistics.median(slow), statistics.median(cached)
    finally:
        driver.quit()


def plain_session(page, shots, out, check):
    """Served without the headers that isolate it, the page runs the program
    without threads, and page 1 is the same."""
    server = serve_page(os.path.abspath(page), isolated=False)
    driver = browser()
    try:
        driver.get("http://127.0.0.1:%d/?scale=1&offline=0" % server.server_address[1])
        wait_idle(driver, 0, 60)
        got = driver.execute_script(
            "return [window.crossOriginIsolated, window.w16Threads, performance.getEntriesByType("
            "'resource').map(function (e) { return e.name.split('/').pop(); })"
            ".filter(function (n) { return /^mirvalen.*[.]wasm$/.test(n); })];")
        ok, detail = same_screen(driver, "page1-plain", shots["page1"], out)
        check("one thread elsewhere", got[0] is False and got[1] is False and
              got[2] == ["mirvalen.wasm"] and ok, "%s; %s" % (got, detail))
    finally:
        driver.quit()
        server.shutdown()


def file_session(page, check):
    driver = browser()
    try:
        driver.get("file://" + os.path.join(os.path.abspath(page), "index.html"))
        said = wait_for(driver, "var s = document.getElementById('w16-status').textContent;"
                        " return s.indexOf('cannot run from a file') >= 0 ? s : null;",
                        "no message from file://", 15)
        check("file://", "web.sh --serve" in said, said)
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--pictures", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    program = os.path.abspath(args.program)

    shots = native_screens(program, args.pictures, args.out)
    shots.update(native_plain(program, args.pictures, args.out, PHONE_STEPS))
    shots.update(native_plain(program, args.pictures, args.out, BACK_STEPS))
    native_turns = native_turn_times(program, args.pictures, args.out)
    server = serve_page(os.path.abspath(args.page))
    check = Checks()
    web_turns = {}
    try:
        desktop_session(server, shots, args.out, check, web_turns, args.pictures)
        page_session(server, shots, args.out, check)
        help_icon_session(server, check)
        phone_session(server, shots, args.out, check)
        large_session(server, args.out, check)
        network_session(server, shots, args.out, check)
        plain_session(args.page, shots, args.out, check)
        file_session(args.page, check)
    finally:
        server.shutdown()
    print("page turns, ms from the click to the frame presented:")
    print("    page  browser  native headless  ratio")
    for n in range(2, 10):
        if n in web_turns:
            print("    %4d  %7.1f  %15.1f  %5.2f" % (n, web_turns[n], native_turns[n],
                                                  web_turns[n] / max(native_turns[n], 0.1)))
    print("%d passed, %d failed%s" % (len(check.passed), len(check.failed),
                                      ": " + ", ".join(check.failed) if check.failed else ""))
    return 0 if not check.failed else 1


if __name__ == "__main__":
    sys.exit(main())
