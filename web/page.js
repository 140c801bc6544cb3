// The page: loads the demonstration with a progress bar and starts it in
// the screen element; keeps the whole screen in view at any size of the
// window (a whole-number scale where one fits, a smooth fit below that);
// offers full screen and, on touch screens, the keys a phone lacks; follows
// the program's page in the address and in an English reading; starts the
// help viewer when the program asks for it (fetched once page 1 is shown);
// and puts a visitor's photo in place of the pages' pictures.
"use strict";
(function () {
    var params = new URLSearchParams(window.location.search);
    var stage = document.getElementById("w16-stage");
    var screenElement = document.getElementById("w16-screen");
    var bar = document.getElementById("w16-bar");
    var loading = document.getElementById("w16-loading");
    var progress = document.getElementById("w16-progress");
    var status = document.getElementById("w16-status");
    var readingTitle = document.getElementById("w16-reading-title");
    var readingText = document.getElementById("w16-reading-text");
    var pictureStatus = document.getElementById("w16-picture-status");

    // The program's nine pages: the first words of each page's text (the
    // program shows them in its text box, which is how the page knows where
    // the program is), the picture file the page loads, and what the page
    // says and shows, in English.
    var PAGES = [
        {starts: "Ez a bemutató", file: "ures.pcx", title: "Introduction",
         text: "This demonstration was made for the Zelkorin program and gives a taste of what it can do; how to use the program is explained in the help menu. The upper right pane always shows the original picture, the two lower panes the processed ones.",
         panes: ["The title card, as loaded.", "The same picture, unchanged.", "The same picture, unchanged."]},
        {starts: "Előhívás", file: "vurno.pcx", title: "Developing",
         text: "The original negative can be turned into a positive picture with the program (lower left). If needed, the developed picture can be turned to a gray scale as well (lower right).",
         panes: ["The negative, developed into a positive (Negative).", "The developed picture.", "The developed picture in gray (Grayscale)."]},
        {starts: "Fényerő és kontraszt", file: "zilbet.pcx", title: "Changing brightness and contrast",
         text: "The original picture is dark, so its brightness can be raised (lower left), and then the contrast of the brightened picture can be increased as well if needed (lower right).",
         panes: ["The original, dark picture.", "Brightness raised (Brightness, +27).", "Brightness raised, then contrast increased (Contrast, 30)."]},
        {starts: "Tükrözés", file: "repulo.pcx", title: "Mirroring",
         text: "The pictures below show the result of mirroring. The lower left picture shows mirroring about the vertical axis, the lower right one about the horizontal axis.",
         panes: ["The original picture.", "Mirrored about the vertical axis.", "Mirrored about the horizontal axis."]},
        {starts: "Elforgatás", file: "halasz.pcx", title: "Rotating",
         text: "If the position of the picture is not right, it can be corrected with the rotation menu item. The left picture was made by choosing the nearest neighbour, the right one by bilinear interpolation.",
         panes: ["The original picture.", "Turned by 10 degrees, nearest neighbour.", "Turned by 10 degrees, bilinear interpolation."]},
        {starts: "Átméretezés", file: "korona.pcx", title: "Resizing",
         text: "The resize menu item brings a picture to the right size. The pictures show enlarging. The left one was made by choosing the nearest neighbour, the right one by bilinear interpolation.",
         panes: ["The original picture.", "Enlarged to 700 pixels wide, nearest neighbour.", "Enlarged to 700 pixels wide, bilinear interpolation."]},
        {starts: "Zajszűrés", file: "repulo.pcx", title: "Noise filtering",
         text: "The noise of a picture can be reduced with the methods offered by the noise filtering menu item. The left picture shows the effect of the Gaussian filter, the right one that of the median filter.",
         panes: ["The original picture.", "Smoothed with a Gaussian kernel.", "Filtered with a median filter."]},
        {starts: "Élkeresés és kiemelés", file: "lanchid.pcx", title: "Edge detection and enhancement",
         text: "The pictures below show the effect of edge detection and edge enhancement done with the Laplace operator.",
         panes: ["The original picture.", "Turned gray, then its edges found (Laplace kernel).", "Its edges enhanced (sharpening kernel)."]},
        {starts: "Speciális hatások", file: "vurno.pcx", title: "Special effects",
         text: "The program can also produce a few special effects. The left picture shows the pseudo-plastic (emboss) effect, the right one ringing.",
         panes: ["The original picture.", "Turned gray, then embossed.", "Ringing."]}
    ];
    var PANE_NAMES = ["Upper right", "Lower left", "Lower right"];

    var size = /^(\d{3,4})x(\d{3,4})$/.exec(params.get("screen") || "");
    var width = 640, height = 480;
    if (size && +size[1] >= 640 && +size[2] >= 480 && +size[1] <= 2048 && +size[2] <= 2048) {
        width = +size[1];
        height = +size[2];
    }
    // The main window's Previous and Next buttons, on a screen where the
    // window stands centred.
    var left = Math.floor((width - 640) / 2), top = Math.floor((height - 480) / 2);
    var PREVIOUS = {x: left + 73, y: top + 231};
    var NEXT = {x: left + 228, y: top + 231};

    var asked = parseInt(params.get("scale"), 10); // a fixed scale (a test captures it at 1)
    var askedPage = parseInt(params.get("page"), 10);
    var program = null;  // the demonstration's module
    var help = null;     // the help viewer's module while it runs
    var helpFiles = null; // a promise of its wasm and data, fetched once page 1 is shown
    var currentPage = 0; // the program's page as its text box shows it; 0 before page 1
    var tracePath = "/tmp/w16-trace.jsonl";
    var traceRead = 0;

    function say(text, problem) {
        status.textContent = text;
        status.classList.toggle("problem", !!problem);
        loading.hidden = false;
        fit();
    }

    // ------------------------------------------------------------ size

    // The largest whole-number scale at which the screen fits the window
    // (or the display, in full screen) with the bar under it; below 1 the
    // screen is fitted smoothly. Never larger than the room it has.
    function fit() {
        var full = document.fullscreenElement === stage;
        var roomWidth = full ? window.innerWidth : document.documentElement.clientWidth;
        var below = bar.offsetHeight + (loading.hidden ? 0 : loading.offsetHeight);
        var roomHeight = window.innerHeight - below - (full ? 0 : 16);
        var scale = Math.min(roomWidth / width, roomHeight / height);
        if (asked >= 1 && asked <= 8)
            scale = asked;
        else if (scale >= 1)
            scale = Math.floor(scale);
        else
            scale = Math.max(scale, 0.1);
        screenElement.style.width = Math.floor(width * scale) + "px";
        screenElement.style.height = Math.floor(height * scale) + "px";
        screenElement.classList.toggle("smooth", scale < 1);
        window.w16Scale = scale;
    }
    window.addEventListener("resize", fit);
    document.addEventListener("fullscreenchange", fit);

    var fullButton = document.getElementById("w16-fullscreen");
    if (!stage.requestFullscreen) {
        fullButton.hidden = true;
    } else {
        fullButton.addEventListener("click", function () {
            if (document.fullscreenElement)
                document.exitFullscreen();
            else
                stage.requestFullscreen().catch(function (e) { say("No full screen: " + e.message, true); });
        });
        document.addEventListener("fullscreenchange", function () {
            fullButton.textContent = document.fullscreenElement ? "Leave full screen" : "Full screen";
            screenElement.focus({preventScroll: true});
        });
    }

    // The key bar, on touch screens (or with ?keys=1).
    var keyBar = document.getElementById("w16-keys");
    if (params.get("keys") === "1" || (window.matchMedia && window.matchMedia("(pointer: coarse)").matches))
        keyBar.hidden = false;
    keyBar.addEventListener("pointerdown", function (e) { e.preventDefault(); }); // the screen keeps the keyboard
    keyBar.addEventListener("click", function (e) {
        var b = e.target.closest("button");
        if (b && window.w16Page)
            window.w16Page.pressKeys(b.dataset.keys.split(" "));
    });

    // F6 on the screen: the keyboard goes to the page's own controls.
    screenElement.addEventListener("w16-leave", function () {
        var shown = Array.prototype.filter.call(bar.querySelectorAll("button"), function (b) {
            return b.offsetParent !== null;
        });
        (shown[0] || document.getElementById("w16-picture")).focus();
    });
    fit();

    // ------------------------------------------------------- the pages

    // Clicks the left button at a point of the screen, in the program (the
    // event kinds by the names the program gave the page).
    function click(point) {
        var page = window.w16Page, p = page && page.programs[0];
        if (!p)
            return;
        ["Move", "Press", "Release"].forEach(function (name) {
            p.push({kind: page.kinds[name], x: point.x, y: point.y, button: 1, key: "",
                    shift: 0, control: 0, alt: 0});
        });
    }

    function showReading(n) {
        var page = PAGES[n - 1];
        readingTitle.textContent = "Page " + n + " of 9: " + page.title;
        readingText.textContent = "";
        var p = document.createElement("p");
        p.textContent = page.text;
        readingText.appendChild(p);
        var list = document.createElement("ul");
        page.panes.forEach(function (text, i) {
            var li = document.createElement("li");
            li.textContent = PANE_NAMES[i] + ": " + text;
            list.appendChild(li);
        });
        readingText.appendChild(list);
    }

    function addressOf(n) {
        var q = new URLSearchParams(window.location.search);
        if (n === 1)
            q.delete("page");
        else
            q.set("page", String(n));
        var s = q.toString();
        return window.location.pathname + (s ? "?" + s : "");
    }

    // The page the program shows now: the address follows it (one history
    // entry a page), and the reading.
    function pageShown(n) {
        if (n === currentPage)
            return;
        var first = currentPage === 0 || walking;
        currentPage = n;
        window.w16CurrentPage = n;
        showReading(n);
        if (first)
            history.replaceState({page: n}, "", addressOf(n));
        else
            history.pushState({page: n}, "", addressOf(n));
    }

    // Back and forward in the browser's history turn the program's pages.
    window.addEventListener("popstate", function (e) {
        var want = e.state && e.state.page ? e.state.page : parseInt(params.get("page"), 10) || 1;
        walk(want, true);
    });

    var walking = false;
    function walk(to, quietly) {
        if (!program || currentPage === 0)
            return;
        walking = !!quietly;
        for (var n = currentPage; n < to; ++n)
            click(NEXT);
        for (n = currentPage; n > to; --n)
            click(PREVIOUS);
    }

    // New lines of the program's trace: a text set into the text box that
    // begins as a page's text tells the page.
    function readTrace() {
        var FS = program && program.FS;
        if (!FS)
            return;
        var stat;
        try {
            stat = FS.stat(tracePath);
        } catch (e) {
            return;
        }
        if (stat.size <= traceRead)
            return;
        var bytes = new Uint8Array(stat.size - traceRead);
        var stream = FS.open(tracePath, "r");
        FS.read(stream, bytes, 0, bytes.length, traceRead);
        FS.close(stream);
        var end = bytes.lastIndexOf(10);
        if (end < 0)
            return;
        traceRead += end + 1;
        new TextDecoder().decode(bytes.subarray(0, end)).split("\n").forEach(function (line) {
            var entry;
            try {
                entry = JSON.parse(line);
            } catch (e) {
                return;
            }
            if (entry.event !== "settext" || typeof entry.text !== "string")
                return;
            for (var i = 0; i < PAGES.length; ++i)
                if (entry.text.indexOf(PAGES[i].starts) === 0) {
                    pageShown(i + 1);
                    break;
                }
        });
        if (walking && window.w16Page && window.w16Page.programs[0].queue.length === 0)
            walking = false;
    }

    // ------------------------------------------------------ help viewer

    function fetchBytes(name, counted) {
        return fetch(name).then(function (r) {
            if (!r.ok)
                throw new Error(name + ": HTTP " + r.status);
            if (!counted || !r.body || !r.body.getReader)
                return r.arrayBuffer();
            var reader = r.body.getReader(), parts = [], got = 0;
            function next() {
                return reader.read().then(function (step) {
                    if (step.done) {
                        var all = new Uint8Array(got), at = 0;
                        parts.forEach(function (p) { all.set(p, at); at += p.length; });
                        return all.buffer;
                    }
                    parts.push(step.value);
                    got += step.value.length;
                    counted(step.value.length);
                    return next();
                });
            }
            return next();
        });
    }

    function loadScript(name) {
        return new Promise(function (resolve, reject) {
            var s = document.createElement("script");
            s.src = name;
            s.onload = resolve;
            s.onerror = function () { reject(new Error(name + " could not be loaded")); };
            document.head.appendChild(s);
        });
    }

    function fetchHelp() {
        if (!helpFiles)
            helpFiles = Promise.all([loadScript("w16help.js"), fetchBytes("w16help.wasm"),
                                     fetchBytes("w16help.data")]);
        return helpFiles;
    }

    // WinHelp: the viewer as a second program of the page. A running one
    // comes to the top instead.
    window.w16StartHelp = function (args) {
        if (help) {
            if (help.w16Screen)
                help.w16Screen.raise();
            return true;
        }
        var starting = {
            arguments: args,
            w16Folder: "/pictures",
            w16ScreenElement: screenElement,
            onExit: function () { help = null; },
            printErr: function (t) { console.warn("w16help: " + t); }
        };
        help = starting;
        fetchHelp().then(function (files) {
            starting.wasmBinary = files[1];
            starting.getPreloadedPackage = function () { return files[2]; };
            return createW16Help(starting);
        }).then(function (m) {
            if (help === starting)
                help = m;
        }).catch(function (e) {
            help = null;
            say("The help viewer could not be loaded: " + e.message, true);
        });
        return true;
    };

    // ------------------------------------------------------ the photos

    var originals = {};   // the pages' own pictures, by file name
    var visitor = null;   // the visitor's photo, decoded: a canvas

    function sayPicture(text, problem) {
        pictureStatus.textContent = text;
        pictureStatus.classList.toggle("problem", !!problem);
    }

    // The width and height a PCX file's header gives.
    function pcxSize(bytes) {
        var v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        return {width: v.getUint16(8, true) - v.getUint16(4, true) + 1,
                height: v.getUint16(10, true) - v.getUint16(6, true) + 1};
    }

    // A PCX file (version 5, run-length encoded, 8 bits in one plane with a
    // palette, or in three planes) as a canvas; throws saying why it cannot.
    function decodePcx(bytes) {
        if (bytes.length < 128 || bytes[0] !== 10)
            throw new Error("it is not a PCX file");
        var bits = bytes[3], planes = bytes[65];
        var v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        var line = v.getUint16(66, true);
        var s = pcxSize(bytes);
        if (bytes[2] !== 1)
            throw new Error("its pixels are not run-length encoded");
        if (bits !== 8 || (planes !== 1 && planes !== 3))
            throw new Error("it has " + planes + " plane(s) of " + bits + " bits; only 8-bit pictures of one or three planes are read");
        if (s.width <= 0 || s.height <= 0 || s.width > 8192 || s.height > 8192 || line < s.width)
            throw new Error("its header gives a size of " + s.width + " x " + s.height);
        var palette = null;
        if (planes === 1) {
            if (bytes.length < 128 + 769 || bytes[bytes.length - 769] !== 12)
                throw new Error("its 256-colour palette is missing");
            palette = bytes.subarray(bytes.length - 768);
        }
        var need = line * planes * s.height, raw = new Uint8Array(need), at = 128, n = 0;
        while (n < need && at < bytes.length) {
            var b = bytes[at++], count = 1;
            if (b >= 0xC0) {
                count = b & 0x3F;
                b = bytes[at++];
            }
            while (count-- > 0 && n < need)
                raw[n++] = b;
        }
        if (n < need)
            throw new Error("it ends after " + bytes.length + " bytes, before its last row");
        var c = document.createElement("canvas");
        c.width = s.width;
        c.height = s.height;
        var g = c.getContext("2d"), image = g.createImageData(s.width, s.height), d = image.data;
        for (var y = 0; y < s.height; ++y)
            for (var x = 0; x < s.width; ++x) {
                var o = (y * s.width + x) * 4, row = y * line * planes;
                if (palette) {
                    var i = raw[row + x] * 3;
                    d[o] = palette[i];
                    d[o + 1] = palette[i + 1];
                    d[o + 2] = palette[i + 2];
                } else {
                    d[o] = raw[row + x];
                    d[o + 1] = raw[row + line + x];
                    d[o + 2] = raw[row + 2 * line + x];
                }
                d[o + 3] = 255;
            }
        g.putImageData(image, 0, 0);
        return c;
    }

    // The picture drawn over width x height, filling it: scaled to cover,
    // the middle kept.
    function fitted(source, w, h) {
        var c = document.createElement("canvas");
        c.width = w;
        c.height = h;
        var g = c.getContext("2d");
        g.imageSmoothingEnabled = true;
        g.imageSmoothingQuality = "high";
        var sw = source.width, sh = source.height;
        var scale = Math.max(w / sw, h / sh);
        var cw = w / scale, ch = h / scale;
        g.drawImage(source, (sw - cw) / 2, (sh - ch) / 2, cw, ch, 0, 0, w, h);
        return g.getImageData(0, 0, w, h);
    }

    // RGBA pixels as a 24-bit PCX file (three planes, run-length encoded),
    // the kind the program's pages load.
    function encodePcx(image) {
        var w = image.width, h = image.height, line = w + (w & 1);
        var out = [], header = new Uint8Array(128), v = new DataView(header.buffer);
        header[0] = 10;
        header[1] = 5;
        header[2] = 1;
        header[3] = 8;
        v.setUint16(8, w - 1, true);
        v.setUint16(10, h - 1, true);
        v.setUint16(12, 72, true);
        v.setUint16(14, 72, true);
        header[65] = 3;
        v.setUint16(66, line, true);
        v.setUint16(68, 1, true);
        var body = [];
        var plane = new Uint8Array(line);
        for (var y = 0; y < h; ++y)
            for (var p = 0; p < 3; ++p) {
                for (var x = 0; x < w; ++x)
                    plane[x] = image.data[(y * w + x) * 4 + p];
                if (line > w)
                    plane[w] = 0;
                for (var i = 0; i < line;) {
                    var b = plane[i], run = 1;
                    while (i + run < line && run < 63 && plane[i + run] === b)
                        ++run;
                    if (run > 1 || b >= 0xC0)
                        body.push(0xC0 | run);
                    body.push(b);
                    i += run;
                }
            }
        out = new Uint8Array(128 + body.length);
        out.set(header, 0);
        out.set(body, 128);
        return out;
    }

    function pictureFile(name) {
        return "/pictures/" + name;
    }

    function keepOriginals() {
        PAGES.forEach(function (p) {
            if (!originals[p.file])
                originals[p.file] = program.FS.readFile(pictureFile(p.file));
        });
    }

    // The program loads the current page again: Previous and Next (Next and
    // Previous on page 1).
    function showAgain() {
        walking = true;
        if (currentPage <= 1) {
            click(NEXT);
            click(PREVIOUS);
        } else {
            click(PREVIOUS);
            click(NEXT);
        }
    }

    function putVisitor(files) {
        keepOriginals();
        files.forEach(function (name) {
            var s = pcxSize(originals[name]);
            program.FS.writeFile(pictureFile(name), encodePcx(fitted(visitor, s.width, s.height)));
        });
        showAgain();
    }

    function decodePhoto(file) {
        if (/\.pcx$/i.test(file.name))
            return file.arrayBuffer().then(function (b) { return decodePcx(new Uint8Array(b)); });
        if (typeof createImageBitmap !== "function")
            return Promise.reject(new Error("this browser cannot decode pictures"));
        return createImageBitmap(file).catch(function () {
            throw new Error("the browser cannot decode it as a picture (" + (file.type || "unknown kind") + ")");
        });
    }

    function addPhoto(file) {
        if (!program || currentPage === 0) {
            sayPicture("The program is still loading; try again once page 1 is shown.", true);
            return;
        }
        if (file.size > 64 * 1024 * 1024) {
            sayPicture(file.name + " is not used: it holds more than 64 MB.", true);
            return;
        }
        sayPicture("Reading " + file.name + "…");
        decodePhoto(file).then(function (picture) {
            if (picture.width < 1 || picture.height < 1)
                throw new Error("it has no pixels");
            visitor = picture;
            document.getElementById("w16-every-page").disabled = false;
            var page = PAGES[currentPage - 1];
            putVisitor([page.file]);
            sayPicture(file.name + " (" + picture.width + " x " + picture.height +
                       ") is page " + currentPage + "'s picture now.");
        }).catch(function (e) {
            sayPicture(file.name + " is not used: " + e.message + ".", true);
        });
    }

    document.getElementById("w16-picture").addEventListener("change", function (e) {
        if (e.target.files.length > 0)
            addPhoto(e.target.files[0]);
        e.target.value = "";
    });
    document.getElementById("w16-every-page").addEventListener("click", function () {
        if (!visitor || !program)
            return;
        var files = [];
        PAGES.forEach(function (p) { if (files.indexOf(p.file) < 0) files.push(p.file); });
        putVisitor(files);
        sayPicture("Your photo is every page's picture now.");
    });
    document.getElementById("w16-restore").addEventListener("click", function () {
        if (!program || Object.keys(originals).length === 0)
            return;
        Object.keys(originals).forEach(function (name) {
            program.FS.writeFile(pictureFile(name), originals[name]);
        });
        showAgain();
        sayPicture("The pages show their own pictures again.");
    });
    screenElement.addEventListener("dragover", function (e) {
        e.preventDefault();
        screenElement.classList.add("dropping");
    });
    screenElement.addEventListener("dragleave", function () { screenElement.classList.remove("dropping"); });
    screenElement.addEventListener("drop", function (e) {
        e.preventDefault();
        screenElement.classList.remove("dropping");
        if (e.dataTransfer.files.length > 0)
            addPhoto(e.dataTransfer.files[0]);
    });

    // ------------------------------------------------------- starting

    // The program's exit(0) unwinds the module by an exception of its own:
    // that is its normal end, no error.
    function isExit(e) { return e && e.name === "ExitStatus"; }
    window.addEventListener("error", function (e) { if (isExit(e.error)) e.preventDefault(); });
    window.addEventListener("unhandledrejection", function (e) { if (isExit(e.reason)) e.preventDefault(); });

    if (window.location.protocol === "file:") {
        progress.hidden = true;
        say("This page cannot run from a file: the browser does not let it read its own " +
            "program files from there. Serve its folder over HTTP, for example with " +
            "./scripts/web.sh --serve, and open http://127.0.0.1:8016/ instead.", true);
        return;
    }

    if ("serviceWorker" in navigator && params.get("offline") !== "0")
        navigator.serviceWorker.register("sw.js").catch(function (e) {
            console.warn("no offline copy: " + e.message);
        });

    function megabytes(n) { return (n / 1048576).toFixed(1) + " MB"; }

    var started = performance.now();
    // Where the page is cross-origin isolated (its server sends the headers
    // for it), the program with threads runs, whose operations share the
    // work of a large picture among workers; elsewhere the one without.
    var threads = window.crossOriginIsolated === true && typeof SharedArrayBuffer === "function";
    var name = threads ? "mirvalen-threads" : "mirvalen";
    window.w16Threads = threads;
    // Everything page 1 needs is asked for at once: the sizes (for the bar),
    // the program's code (compiled while it arrives), its files and its
    // script.
    var got = 0, total = 0;
    function counted(n) {
        got += n;
        if (total > 0) {
            progress.max = total;
            progress.value = Math.min(got, total);
            status.textContent = "Loading the program: " + megabytes(got) + " of " + megabytes(total);
        } else {
            progress.removeAttribute("value");
            status.textContent = "Loading the program: " + megabytes(got);
        }
    }
    counted(0);
    fetch("files.json").then(function (r) { return r.ok ? r.json() : {}; }).then(function (listing) {
        var sizes = listing.sizes || {};
        total = (sizes[name + ".wasm"] || 0) + (sizes["mirvalen.data"] || 0);
        counted(0);
    }).catch(function () {});
    var code = fetch(name + ".wasm").then(function (r) {
        if (!r.ok)
            throw new Error(name + ".wasm: HTTP " + r.status);
        if (r.body && typeof TransformStream === "function" && WebAssembly.compileStreaming) {
            var body = r.body.pipeThrough(new TransformStream({
                transform: function (chunk, out) {
                    counted(chunk.length);
                    out.enqueue(chunk);
                }
            }));
            return WebAssembly.compileStreaming(new Response(body, {
                headers: {"Content-Type": "application/wasm"}}));
        }
        return r.arrayBuffer().then(function (b) {
            counted(b.byteLength);
            return WebAssembly.compile(b);
        });
    });
    Promise.all([code, fetchBytes("mirvalen.data", counted), loadScript(name + ".js")]).then(function (files) {
        status.textContent = "Starting…";
        var environment = {W16_TRACE: tracePath};
        if (width !== 640 || height !== 480)
            environment.W16_SCREEN = width + "x" + height;
        var options = {
            w16Folder: "/pictures",
            w16ScreenElement: screenElement,
            w16Environment: environment,
            instantiateWasm: function (imports, receive) {
                WebAssembly.instantiate(files[0], imports).then(function (instance) {
                    receive(instance, files[0]);
                }, function (e) {
                    say("The program could not be started: " + e.message, true);
                });
                return {};
            },
            getPreloadedPackage: function () { return files[1]; },
            w16FirstWait: function () {
                program = options;
                window.w16Program = options;
                window.w16StartedMs = performance.now() - started;
                loading.hidden = true;
                fit();
                screenElement.focus({preventScroll: true});
                readTrace();
                if (askedPage >= 2 && askedPage <= 9) {
                    walking = true;
                    for (var n = 1; n < askedPage; ++n)
                        click(NEXT);
                }
                // The help viewer comes once page 1 is up, so that help
                // opens at once when asked for, and offline too.
                setTimeout(function () {
                    fetchHelp().catch(function (e) { console.warn("help viewer not loaded: " + e.message); });
                }, 0);
            },
            w16Waiting: readTrace,
            onExit: function (code) {
                say("The demonstration has ended" + (code ? " (exit code " + code + ")" : "") +
                    ". Reload the page to start it again.");
                progress.hidden = true;
            },
            printErr: function (t) { console.warn("mirvalen: " + t); }
        };
        return createMirvalen(options);
    }).catch(function (e) {
        if (isExit(e))
            return;
        progress.hidden = true;
        say("The program could not be loaded: " + e.message + ". Check the connection and reload the page.", true);
    });
})();
