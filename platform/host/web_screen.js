// The page's half of the web backend (web_backend.cpp), linked into every
// program of a page with --pre-js, so that it runs inside the module.
//
// The page's element with id w16-screen (or Module.w16ScreenElement) holds
// the canvases; every program of the page registers with the page's one
// window.w16Page, which takes the page's mouse and keyboard events and
// hands each to one program: the mouse to the program that captures it,
// else to the topmost one whose window lies under the pointer (else the
// first program, whose canvas shows the desktop); the keyboard to the
// active program, the one last clicked or started.
// Module.w16Folder, given by the page, is the program's current directory.
// It is entered just before main, once the module's files are in place.
// Module.w16Environment, given by the page, adds to the program's
// environment (W16_SCREEN, W16_TRACE).
Module.preRun = [].concat(Module.preRun || [], [function () {
    Object.assign(ENV, Module.w16Environment || {});
    addOnPreMain(function () {
        if (Module.w16Folder)
            FS.chdir(Module.w16Folder);
    });
}]);
// A program that ends takes its canvases off the page.
Module.onExit = (function (given) {
    return function (code) {
        Module.w16Screen.close();
        if (given)
            given(code);
    };
})(Module.onExit);


Module.w16Screen = (function () {
    "use strict";
    var page = null;
    // The kinds of the events queued for the program, by name: the table
    // web_backend.cpp hands over when the screen opens.
    var Kind = null;

    function readKinds(table) {
        var kinds = {};
        table.split(",").forEach(function (entry) {
            var pair = entry.split(":");
            if (pair.length === 2)
                kinds[pair[0]] = parseInt(pair[1], 10);
        });
        ["KeyDown", "KeyUp", "Move", "Press", "Release", "Wheel"].forEach(function (name) {
            if (!(kinds[name] > 0))
                throw new Error("the program's table of event kinds lacks " + name + ": " + table);
        });
        return kinds;
    }

    // Where the keyboard goes to the screen: the screen has the focus, or
    // nothing on the page has.
    function screenHasKeys(element) {
        var active = element.ownerDocument.activeElement;
        return active === null || active === element || active === element.ownerDocument.body;
    }

    function Page(element) {
        this.element = element;
        this.programs = [];
        this.active = null;
        this.pressed = null; // the program a held button went to
        this.stack = 1;
        var self = this;
        var doc = element.ownerDocument;
        doc.addEventListener("mousedown", function (e) { self.mouse(e, Kind.Press); });
        doc.addEventListener("mousemove", function (e) { self.mouse(e, Kind.Move); });
        doc.addEventListener("mouseup", function (e) { self.mouse(e, Kind.Release); });
        element.addEventListener("contextmenu", function (e) { e.preventDefault(); });
        doc.addEventListener("keydown", function (e) { self.key(e, Kind.KeyDown); });
        doc.addEventListener("keyup", function (e) { self.key(e, Kind.KeyUp); });
        // The wheel over the screen is the program's: the page never scrolls.
        element.addEventListener("wheel", function (e) { self.wheel(e); }, {passive: false});
        // A finger is the mouse's left button: a tap clicks, two taps make a
        // double click, a drag drags; the browser neither scrolls nor zooms
        // over the screen.
        var touch = function (kind) {
            return function (e) { self.touch(e, kind); };
        };
        element.addEventListener("touchstart", touch(Kind.Press), {passive: false});
        element.addEventListener("touchmove", touch(Kind.Move), {passive: false});
        element.addEventListener("touchend", touch(Kind.Release), {passive: false});
        element.addEventListener("touchcancel", touch(Kind.Release), {passive: false});
    }

    Page.prototype.touch = function (e, kind) {
        e.preventDefault();
        var t = kind === Kind.Release ? e.changedTouches[0] : e.touches[0];
        if (!t || (kind !== Kind.Release && e.touches.length > 1))
            return; // a second finger is nobody's button
        if (kind === Kind.Press) {
            this.element.focus({preventScroll: true});
            // The pointer moves to the finger before the button goes down.
            this.mouse({clientX: t.clientX, clientY: t.clientY, button: 0}, Kind.Move);
        }
        this.mouse({clientX: t.clientX, clientY: t.clientY, button: 0,
                    preventDefault: function () {}}, kind);
    };

    Page.prototype.wheel = function (e) {
        e.preventDefault();
        var at = this.point(e);
        var target = this.programs.find(function (p) { return p.captured; }) ||
                     this.under(at.x, at.y);
        if (!target || e.deltaY === 0)
            return;
        // Lines and pages count a notch each; pixels a notch per 100.
        var size = e.deltaMode === 0 ? Math.max(1, Math.round(Math.abs(e.deltaY) / 100)) : 1;
        target.push({kind: Kind.Wheel, x: at.x, y: at.y, button: 1, key: "", shift: 0,
                     control: 0, alt: 0, wheel: e.deltaY < 0 ? size : -size});
    };

    Page.prototype.point = function (e) {
        var r = this.element.getBoundingClientRect();
        var p = this.programs[0];
        var w = p ? p.width : 640, h = p ? p.height : 480;
        return {
            x: Math.floor((e.clientX - r.left) * w / r.width),
            y: Math.floor((e.clientY - r.top) * h / r.height),
            inside: e.clientX >= r.left && e.clientX < r.right && e.clientY >= r.top &&
                    e.clientY < r.bottom
        };
    };

    // The topmost program with a window at (x, y), else the first one.
    Page.prototype.under = function (x, y) {
        var best = null;
        this.programs.forEach(function (p) {
            if (p.covers(x, y) && (best === null || p.z > best.z))
                best = p;
        });
        return best || this.programs[0] || null;
    };

    Page.prototype.raise = function (program) {
        if (this.active !== program) {
            this.active = program;
            program.z = ++this.stack;
            program.canvas.style.zIndex = String(program.z);
            if (program.titleText)
                this.element.ownerDocument.title = program.titleText;
        }
    };

    Page.prototype.mouse = function (e, kind) {
        var at = this.point(e);
        var target = null;
        var captor = this.programs.find(function (p) { return p.captured; });
        if (captor)
            target = captor;
        else if (kind === Kind.Release && this.pressed)
            target = this.pressed;
        else if (at.inside)
            target = this.under(at.x, at.y);
        if (target === null)
            return;
        if (kind === Kind.Press || kind === Kind.Release) {
            if (e.button !== 0 && e.button !== 2)
                return;
            if (kind === Kind.Press) {
                if (!at.inside && !captor)
                    return;
                this.raise(target);
                this.pressed = target;
                e.preventDefault();
                this.element.focus({preventScroll: true});
            } else {
                this.pressed = null;
            }
        }
        this.element.style.cursor = target.shape;
        target.push({kind: kind, x: at.x, y: at.y, button: e.button === 2 ? 2 : 1, key: "",
                     shift: e.shiftKey ? 1 : 0, control: e.ctrlKey ? 1 : 0, alt: e.altKey ? 1 : 0});
    };

    // Keys the browser keeps for itself: reload, full screen, its tools.
    function browserKey(e) {
        return e.key === "F5" || e.key === "F11" || e.key === "F12" ||
               (e.ctrlKey && !e.altKey && e.key !== "Control");
    }

    // The key that leaves the screen for the page's own controls.
    function leaveKey(e) {
        return e.key === "F6" && !e.altKey && !e.ctrlKey && !e.shiftKey;
    }

    Page.prototype.key = function (e, kind) {
        if (this.active === null || browserKey(e) || !screenHasKeys(this.element))
            return;
        e.preventDefault();
        if (leaveKey(e)) {
            if (kind === Kind.KeyDown)
                this.element.dispatchEvent(new CustomEvent("w16-leave", {bubbles: true}));
            return;
        }
        // AltGr arrives as Control and Alt together; the character it types
        // is what counts.
        var altGraph = e.getModifierState && e.getModifierState("AltGraph");
        this.active.push({kind: kind, x: 0, y: 0, button: 1, key: e.key,
                          shift: e.shiftKey ? 1 : 0,
                          control: e.ctrlKey && !altGraph ? 1 : 0,
                          alt: e.altKey && !altGraph ? 1 : 0});
    };

    // Keys pressed together and released in the opposite order, from the
    // page's own key bar: names as KeyboardEvent.key has them.
    Page.prototype.pressKeys = function (names) {
        if (this.active === null)
            return;
        var alt = names.indexOf("Alt") >= 0 ? 1 : 0;
        var active = this.active;
        var send = function (kind, name, altHeld) {
            active.push({kind: kind, x: 0, y: 0, button: 1, key: name, shift: 0, control: 0,
                         alt: altHeld});
        };
        names.forEach(function (n) { send(Kind.KeyDown, n, alt); });
        names.slice().reverse().forEach(function (n) { send(Kind.KeyUp, n, n === "Alt" ? 0 : alt); });
    };

    Page.prototype.remove = function (program) {
        var i = this.programs.indexOf(program);
        if (i < 0)
            return;
        this.programs.splice(i, 1);
        if (this.pressed === program)
            this.pressed = null;
        if (this.active === program) {
            this.active = null;
            var next = null;
            this.programs.forEach(function (p) { if (next === null || p.z > next.z) next = p; });
            if (next)
                this.raise(next);
        }
    };

    function Program() {
        this.queue = [];
        this.wake = null;
        this.captured = false;
        this.rects = [];
        this.shape = "default";
        this.titleText = "";
        this.canvas = null;
        this.desktop = null; // the first program's canvas of the whole screen
        this.width = 0;
        this.height = 0;
        this.z = 0;
        this.draws = 0;          // canvas updates so far (a test waits for them to stop)
        this.lastDrawMs = null;  // when the canvas was last updated
        this.lastInputMs = null; // when the last event was queued (a test times page turns)
        this.firstWaitMs = null; // when the program first waited for input: its first screen is up
    }

    Program.prototype.covers = function (x, y) {
        var r = this.rects;
        for (var i = 0; i < r.length; i += 4)
            if (x >= r[i] && x < r[i + 2] && y >= r[i + 1] && y < r[i + 3])
                return true;
        return false;
    };

    Program.prototype.push = function (event) {
        this.lastInputMs = performance.now();
        this.queue.push(event);
        if (this.wake) {
            var wake = this.wake;
            this.wake = null;
            wake(1);
        }
    };

    function makeCanvas(element, width, height) {
        var c = element.ownerDocument.createElement("canvas");
        c.width = width;
        c.height = height;
        c.style.position = "absolute";
        c.style.left = "0";
        c.style.top = "0";
        c.style.width = "100%";
        c.style.height = "100%";
        c.style.imageRendering = "pixelated";
        element.appendChild(c);
        return c;
    }

    // Bytes of the module's memory as an image, read at once by putImageData:
    // a view of the bytes themselves, or where the memory is shared between
    // threads, which an image may not stand on, a copy into an image kept
    // for the next rectangle of the same size (`slot` tells the images of
    // one update apart).
    var kept = [null, null];
    function imageOf(bytes, width, height, slot) {
        if (bytes.buffer instanceof ArrayBuffer)
            return new ImageData(new Uint8ClampedArray(bytes.buffer, bytes.byteOffset, bytes.length),
                                 width, height);
        var image = kept[slot];
        if (!image || image.width !== width || image.height !== height)
            image = kept[slot] = new ImageData(width, height);
        image.data.set(bytes);
        return image;
    }

    var me = new Program();

    return {
        open: function (width, height, kinds) {
            Kind = Kind || readKinds(kinds);
            var element = Module.w16ScreenElement || document.getElementById("w16-screen");
            if (!element)
                throw new Error("the page has no element with id w16-screen");
            page = window.w16Page && window.w16Page.element === element ? window.w16Page
                                                                         : new Page(element);
            window.w16Page = page;
            page.kinds = Kind;
            me.width = width;
            me.height = height;
            if (me.canvas === null) {
                if (page.programs.length === 0) {
                    me.desktop = makeCanvas(element, width, height);
                    me.desktop.style.zIndex = "0";
                    me.desktop.id = "w16-desktop";
                }
                me.canvas = makeCanvas(element, width, height);
                page.programs.push(me);
                page.raise(me);
            } else {
                [me.canvas, me.desktop].forEach(function (c) {
                    if (c) {
                        c.width = width;
                        c.height = height;
                    }
                });
            }
            return me.desktop !== null;
        },
        // rgba: the rectangle's pixels; opaque: the same for the whole
        // screen's canvas, alpha all 255 (null for a program without one).
        draw: function (rgba, opaque, x, y, width, height) {
            me.draws++;
            me.lastDrawMs = performance.now();
            me.canvas.getContext("2d").putImageData(imageOf(rgba, width, height, 0), x, y);
            if (me.desktop && opaque)
                me.desktop.getContext("2d").putImageData(imageOf(opaque, width, height, 1), x, y);
        },
        windows: function (rects) { me.rects = rects; },
        title: function (text) {
            me.titleText = text;
            if (page && page.active === me)
                document.title = text;
        },
        cursor: function (shape) {
            me.shape = ["default", "wait", "text"][shape] || "default";
            if (page && (page.active === me || me.captured))
                page.element.style.cursor = me.shape;
        },
        capture: function (on) { me.captured = on; },
        raise: function () {
            if (page && me.canvas)
                page.raise(me);
        },
        poll: function () { return me.queue.shift(); },
        wait: function (timeoutMs) {
            if (me.firstWaitMs === null) {
                me.firstWaitMs = performance.now();
                if (Module.w16FirstWait)
                    Module.w16FirstWait();
            }
            if (Module.w16Waiting)
                Module.w16Waiting();
            if (me.queue.length > 0)
                return Promise.resolve(1);
            return new Promise(function (resolve) {
                var timer = null;
                me.wake = function (v) {
                    if (timer !== null)
                        clearTimeout(timer);
                    resolve(v);
                };
                if (timeoutMs >= 0)
                    timer = setTimeout(function () {
                        me.wake = null;
                        resolve(me.queue.length > 0 ? 1 : 0);
                    }, timeoutMs);
            });
        },
        // The program has ended: its canvases leave the page.
        close: function () {
            if (page)
                page.remove(me);
            [me.canvas, me.desktop].forEach(function (c) {
                if (c && c.parentNode)
                    c.parentNode.removeChild(c);
            });
            me.canvas = me.desktop = null;
        }
    };
})();
