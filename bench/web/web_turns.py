#!/usr/bin/python3
"""Page turns of the web edition in headless Chromium, per page.

    taskset -c 12,13 bench/web/web_turns.py --page build-web [--runs 15] [--plain]

Serves the built page (web/serve.py, as the browser test does), waits for
page 1, then turns forward to page 9 and back to page 1, `runs` times over,
each turn a click on Next or Previous queued by the page itself (the mouse
moved, pressed and released at once, as a native script's click). A turn is
timed from the click to the end of the last canvas update before the
program waits for input again. Prints the median per page and the time to
page 1 (the first wait for input, from the page's start), medians over
`loads` loads of the page. The server isolates the page, which then runs
the program with threads; --plain serves it without the headers for it.
"""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
import browser_test as bt  # noqa: E402  the browser test's server and browser

# Stamps the end of every canvas update and starts a click at once.
HOOK_JS = """
var S = window.w16Program.w16Screen;
if (!S.timedDraw) {
    var draw = S.draw;
    S.draw = function () { draw.apply(this, arguments); window.w16DrawEnd = performance.now(); };
    S.timedDraw = true;
}
return 1;"""

CLICK_JS = """
var page = window.w16Page, p = page.programs[0], at = arguments[0];
window.w16DrawEnd = null;
var start = performance.now();
["Move", "Press", "Release"].forEach(function (name) {
    p.push({kind: page.kinds[name], x: at[0], y: at[1], button: 1, key: "", shift: 0,
            control: 0, alt: 0});
});
window.w16ClickMs = start;
return 1;"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--loads", type=int, default=5)
    parser.add_argument("--plain", action="store_true")
    args = parser.parse_args()
    server = bt.serve_page(os.path.abspath(args.page), isolated=not args.plain)
    url = "http://127.0.0.1:%d/?scale=1&offline=0" % server.server_address[1]
    driver = bt.browser()
    forward = {n: [] for n in range(2, 10)}
    back = {n: [] for n in range(1, 9)}
    first = []
    try:
        for load in range(args.loads):
            driver.get(url)
            bt.wait_idle(driver, 0, 60)
            first.append(driver.execute_script("return window.w16StartedMs;"))
        threads = driver.execute_script("return window.w16Threads;")
        driver.execute_script(HOOK_JS)
        for _ in range(args.runs):
            for pages, button, to in ((forward, bt.NEXT, range(2, 10)),
                                      (back, bt.PREVIOUS, range(8, 0, -1))):
                for n in to:
                    driver.execute_script(CLICK_JS, list(button))
                    bt.wait_idle(driver, 0)
                    if driver.execute_script("return window.w16CurrentPage;") != n:
                        sys.exit("the click did not reach page %d" % n)
                    end, start = driver.execute_script("return [window.w16DrawEnd, window.w16ClickMs];")
                    pages[n].append(end - start)
    finally:
        driver.quit()
        server.shutdown()
    print("%s: page 1 after %s ms (median of %d loads)" % (
        "with threads" if threads else "one thread", round(statistics.median(first), 1), len(first)))
    print("turn  median_ms  min_ms  max_ms  (%d runs)" % args.runs)
    for name, pages in (("->", forward), ("<-", back)):
        for n, times in pages.items():
            print("%s%d  %9.2f  %6.2f  %6.2f" % (name, n, statistics.median(times), min(times),
                                                 max(times)))


if __name__ == "__main__":
    main()
