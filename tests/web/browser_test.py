#!/usr/bin/python3
"""The demonstration in headless Chromium against the native headless backend.

Plays one list of steps twice: as a W16_SCRIPT for the native program on the
headless backend (its screenshots), and in the page built by
scripts/web.sh, served from this machine, through Chromium's own input
events. After each step the screen on the page's canvas must equal the
native screenshot pixel for pixel. Help is the second program of the page:
its canvas shows the viewer's window alone, which must equal the same
rectangle of the native viewer's screenshot.

    browser_test.py --page build-web --program build-web-native/bin/mirvalen \
        --pictures pictures --out DIR

Exit code 0 when every step matches; the web screens of steps that differ
are left in DIR beside the native ones.
"""
import argparse
import base64
import functools
import http.server
import os
import struct
import subprocess
import sys
import threading
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

WIDTH, HEIGHT = 640, 480

# Screen points of the main window on a 640 x 480 screen.
NEXT = (228, 231)         # the Next button
HELP_MENU = (98, 29)      # "Súgó" on the menu bar
HELP_CONTENTS = (120, 47) # its first item: the help viewer
SYSTEM_INFO = (150, 84)   # "Rendszer információ..."
ABOUT = (130, 110)        # "Magamról..."
SYSTEM_INFO_OK = (315, 311)
ABOUT_CAPTION = (300, 118)  # the About box's caption

# (name, actions, screen): actions are ("click", x, y) or ("key", name);
# screen is None for no screenshot, "program" or "help".
STEPS = [("page1", [], "program")]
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
]

# Chromium's key events for the key names the steps use.
KEYS = {"enter": {"key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13, "text": "\r"},
        "alt": {"key": "Alt", "code": "AltLeft", "windowsVirtualKeyCode": 18},
        "f4": {"key": "F4", "code": "F4", "windowsVirtualKeyCode": 115}}
ALT = 1  # Chromium's modifier bit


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

def native_screens(program, pictures, out):
    """Runs the steps on the headless backend; the native screenshot of each."""
    lines, help_lines, shots, last = [], [], {}, None
    for name, actions, screen in STEPS:
        for a in actions:
            if a[0] == "help-key":
                help_lines.append("key " + a[1])
            elif a[0] == "drag":
                lines.append("drag %d %d %d %d" % a[1:])
            else:
                lines.append("click %d %d" % a[1:] if a[0] == "click" else "key " + a[1])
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
    env = dict(os.environ, W16_BACKEND="headless", W16_SCREEN="%dx%d" % (WIDTH, HEIGHT),
               W16_SCRIPT=script, W16_HELP_SCRIPT=help_script)
    for k in ("W16_TRACE", "W16_HELP_TRACE", "W16_COLOR_BITS", "W16_DESKTOP", "DISPLAY"):
        env.pop(k, None)
    run = subprocess.run([program], cwd=pictures, env=env, timeout=120,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # 3: the script is used up while the program still waits for input.
    if run.returncode != 3:
        sys.exit("native run ended with %d: %s" % (run.returncode, run.stderr.decode()))
    deadline = time.time() + 30  # the viewer runs on as a process of its own
    while not os.path.exists(shots["help"]) and time.time() < deadline:
        time.sleep(0.1)
    time.sleep(0.3)
    return shots


# ------------------------------------------------------------------ web

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser():
    options = webdriver.ChromeOptions()
    options.add_argument("--headless=new")
    options.add_argument("--window-size=1100,1000")
    options.add_argument("--force-device-scale-factor=1")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses its sandbox to root
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


PROGRAMS_JS = """
var page = window.w16Page;
if (!page) return [];
return page.programs.map(function (p) {
    return {waiting: p.wake !== null, queued: p.queue.length, draws: p.draws,
            firstWait: p.firstWaitMs};
});"""


def wait_gone(driver, index, timeout=30.0):
    """Waits until the page has no program `index` any more, nor its canvas."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if driver.execute_script(
                "return window.w16Page.programs.length <= arguments[0] &&"
                " document.querySelectorAll('#w16-screen canvas').length === arguments[0] + 1;",
                index):
            return
        time.sleep(0.05)
    raise TimeoutError("program %d is still on the page" % index)


def wait_idle(driver, index, timeout=30.0):
    """Waits until program `index` of the page waits for input with nothing
    queued and has drawn nothing for a while; its time of first waiting."""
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
                return p["firstWait"]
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


def canvas_rgba(driver, index, whole_screen):
    return base64.b64decode(driver.execute_script(CANVAS_JS, index, whole_screen))


def act(driver, action):
    if action[0] == "click":
        rect = driver.execute_script(
            "var r = document.getElementById('w16-screen').getBoundingClientRect();"
            "return [r.left, r.top];")
        x, y = rect[0] + action[1] + 0.5, rect[1] + action[2] + 0.5
        send = functools.partial(driver.execute_cdp_cmd, "Input.dispatchMouseEvent")
        send({"type": "mouseMoved", "x": x, "y": y})
        send({"type": "mousePressed", "x": x, "y": y, "button": "left", "clickCount": 1})
        send({"type": "mouseReleased", "x": x, "y": y, "button": "left", "clickCount": 1})
    elif action[0] == "drag":
        # As the native script's drag: pressed at the first point, moved
        # there in four steps, released.
        left, top = driver.execute_script(
            "var r = document.getElementById('w16-screen').getBoundingClientRect();"
            "return [r.left, r.top];")
        x1, y1, x2, y2 = action[1:]
        send = functools.partial(driver.execute_cdp_cmd, "Input.dispatchMouseEvent")
        send({"type": "mouseMoved", "x": left + x1 + 0.5, "y": top + y1 + 0.5})
        send({"type": "mousePressed", "x": left + x1 + 0.5, "y": top + y1 + 0.5, "button": "left",
              "clickCount": 1})
        for step in range(1, 5):
            send({"type": "mouseMoved", "x": left + x1 + (x2 - x1) * step // 4 + 0.5,
                  "y": top + y1 + (y2 - y1) * step // 4 + 0.5, "button": "left", "buttons": 1})
        send({"type": "mouseReleased", "x": left + x2 + 0.5, "y": top + y2 + 0.5, "button": "left",
              "clickCount": 1})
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


def upload(driver, path):
    """The page's file input puts a picture into the program's pictures
    folder, byte for byte, under a plain name."""
    import tempfile
    folder = tempfile.mkdtemp()
    given = os.path.join(folder, "Saját kép.PCX")
    data = open(path, "rb").read()
    open(given, "wb").write(data)
    driver.find_element("id", "w16-picture").send_keys(given)
    deadline = time.time() + 10
    while time.time() < deadline:
        got = driver.execute_script(
            "try { var d = window.w16Program.FS.readFile('/pictures/Saj_t_k_p.pcx');"
            " var s = ''; for (var i = 0; i < d.length; i += 32768)"
            " s += String.fromCharCode.apply(null, d.subarray(i, i + 32768));"
            " return btoa(s); } catch (e) { return null; }")
        if got is not None:
            return base64.b64decode(got) == data
        time.sleep(0.1)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--pictures", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    shots = native_screens(os.path.abspath(args.program), args.pictures, args.out)
    server = serve(os.path.abspath(args.page))
    driver = browser()
    passed = failed = 0
    try:
        driver.get("http://127.0.0.1:%d/?scale=1" % server.server_address[1])
        size = driver.execute_script(
            "var r = document.getElementById('w16-screen').getBoundingClientRect();"
            "return [r.width, r.height];")
        if size != [WIDTH, HEIGHT]:
            sys.exit("the screen element is %s CSS pixels at scale 1" % size)
        first = wait_idle(driver, 0)
        print("page 1 shown %.0f ms after the page began loading" % first)
        for name, actions, screen in STEPS:
            for a in actions:
                act(driver, a)
            index = 1 if screen == "help" else 0
            if any(a[0] == "help-key" for a in actions):
                wait_gone(driver, 1)
            wait_idle(driver, index)
            if screen == "help":
                rgba = canvas_rgba(driver, 1, False)
                differ, compared = compare(name, rgba, shots["help"], args.out, True)
                # The viewer's window, at least, must have been compared.
                ok = differ == 0 and compared >= 200 * 200
            else:
                rgba = canvas_rgba(driver, 0, True)
                differ, compared = compare(name, rgba, shots[name], args.out, False)
                ok = differ == 0 and compared == WIDTH * HEIGHT
            print("%-15s %s: %d of %d pixels differ" % (name, "ok" if ok else "FAILED",
                                                         differ, compared))
            passed, failed = passed + ok, failed + (not ok)
        ok = driver.title == "A Zelkorint bemutató program"
        print("%-15s %s: %s" % ("title", "ok" if ok else "FAILED", driver.title))
        passed, failed = passed + ok, failed + (not ok)
        ok = upload(driver, os.path.join(args.pictures, "lanchid.pcx"))
        print("%-15s %s" % ("own picture", "ok" if ok else "FAILED"))
        passed, failed = passed + ok, failed + (not ok)
    finally:
        driver.quit()
        server.shutdown()
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
