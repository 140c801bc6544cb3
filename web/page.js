// The page: starts the demonstration in the screen element, keeps the screen
// at the largest whole-number scale that fits the window, starts the help
// viewer when the program asks for it, and puts a picture of the visitor's
// into the program's pictures folder.
"use strict";
(function () {
    var screen = document.getElementById("w16-screen");
    var status = document.getElementById("w16-status");
    var width = 640, height = 480;
    var program = null; // the demonstration's module
    var help = null;    // the help viewer's module while it runs
    var helpFiles = {}; // its script, wasm and data, fetched ahead so that help works offline

    // ?scale=N holds the screen at that scale (a test captures it at 1).
    var asked = parseInt(new URLSearchParams(window.location.search).get("scale"), 10);

    function fit() {
        if (asked >= 1) {
            screen.style.width = width * asked + "px";
            screen.style.height = height * asked + "px";
            return;
        }
        var room = document.querySelector(".about");
        var below = status.offsetHeight + (room ? Math.min(room.offsetHeight, 120) : 0) + 40;
        var scale = Math.max(1, Math.floor(Math.min(window.innerWidth / width,
                                                    (window.innerHeight - below) / height)));
        screen.style.width = width * scale + "px";
        screen.style.height = height * scale + "px";
    }
    window.addEventListener("resize", fit);
    fit();

    function say(text) { status.textContent = text; }

    function fetchAhead(name) {
        return fetch(name).then(function (r) {
            if (!r.ok)
                throw new Error(name + ": " + r.status);
            return r.arrayBuffer();
        }).then(function (b) { helpFiles[name] = b; });
    }

    function loadScript(name) {
        return new Promise(function (resolve, reject) {
            var s = document.createElement("script");
            s.src = name;
            s.onload = resolve;
            s.onerror = reject;
            document.head.appendChild(s);
        });
    }

    // WinHelp: the viewer as a second program of the page. A running one
    // comes to the top instead.
    window.w16StartHelp = function (args) {
        if (help) {
            help.w16Screen.raise();
            return true;
        }
        if (typeof createW16Help !== "function")
            return false;
        var starting = {
            arguments: args,
            w16Folder: "/pictures",
            w16ScreenElement: screen,
            onExit: function () { help = null; },
            printErr: function (t) { console.warn("w16help: " + t); }
        };
        if (helpFiles["w16help.wasm"])
            starting.wasmBinary = helpFiles["w16help.wasm"];
        if (helpFiles["w16help.data"])
            starting.getPreloadedPackage = function () { return helpFiles["w16help.data"]; };
        help = starting;
        createW16Help(starting).then(function (m) { if (help) help = m; });
        return true;
    };

    // A picture of the visitor's, into the program's pictures folder under
    // a plain name with its extension in lower case, as the Open dialog
    // lists it.
    function addPicture(file) {
        var m = /^(.*?)\.(bmp|pcx)$/i.exec(file.name);
        if (!m) {
            say("Only BMP and PCX pictures can be opened: " + file.name);
            return;
        }
        if (!program) {
            say("The program is still loading.");
            return;
        }
        var stem = m[1].replace(/[^A-Za-z0-9_-]/g, "_").slice(0, 32) || "picture";
        var name = stem + "." + m[2].toLowerCase();
        file.arrayBuffer().then(function (buffer) {
            program.FS.writeFile("/pictures/" + name, new Uint8Array(buffer));
            say(name + " is in the pictures folder: open it from the program's Open dialog.");
        });
    }
    document.getElementById("w16-picture").addEventListener("change", function (e) {
        if (e.target.files.length > 0)
            addPicture(e.target.files[0]);
        e.target.value = "";
    });
    screen.addEventListener("dragover", function (e) {
        e.preventDefault();
        screen.classList.add("dropping");
    });
    screen.addEventListener("dragleave", function () { screen.classList.remove("dropping"); });
    screen.addEventListener("drop", function (e) {
        e.preventDefault();
        screen.classList.remove("dropping");
        if (e.dataTransfer.files.length > 0)
            addPicture(e.dataTransfer.files[0]);
    });

    var started = performance.now();
    createMirvalen({
        w16Folder: "/pictures",
        w16ScreenElement: screen,
        onExit: function (code) { say("The demonstration has ended (" + code + "). Reload the page to start it again."); },
        printErr: function (t) { console.warn("mirvalen: " + t); }
    }).then(function (m) {
        program = m;
        window.w16Program = m;
        say("");
        window.w16StartedMs = performance.now() - started;
        Promise.all([loadScript("w16help.js"), fetchAhead("w16help.wasm"),
                     fetchAhead("w16help.data")]).catch(function (e) {
            console.warn("help viewer not loaded: " + e);
        });
    });
})();
