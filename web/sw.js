// The page's offline copy: every file of the page (files.json lists them)
// is kept in one cache named by the build, and answered from there, so that
// after one visit the page reloads and runs with the network off. A new
// build is a new worker (its VERSION differs), which replaces the old cache.
"use strict";
var VERSION = "@VERSION@";
var CACHE = "mirvalen-" + VERSION;

self.addEventListener("install", function (e) {
    e.waitUntil(fetch("files.json", {cache: "no-store"}).then(function (r) {
        if (!r.ok)
            throw new Error("files.json: HTTP " + r.status);
        return r.json();
    }).then(function (listing) {
        var files = ["./"].concat(Object.keys(listing.sizes || {}));
        return caches.open(CACHE).then(function (c) { return c.addAll(files); });
    }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener("activate", function (e) {
    e.waitUntil(caches.keys().then(function (keys) {
        return Promise.all(keys.filter(function (k) {
            return k !== CACHE && k.indexOf("mirvalen-") === 0;
        }).map(function (k) { return caches.delete(k); }));
    }).then(function () { return self.clients.claim(); }));
});

// The page's own files from the cache (an address with ?page=N is the page
// itself); anything else, or a file the cache lacks, from the network.
self.addEventListener("fetch", function (e) {
    if (e.request.method !== "GET" || new URL(e.request.url).origin !== self.location.origin)
        return;
    e.respondWith(caches.open(CACHE).then(function (c) {
        return c.match(e.request, {ignoreSearch: true}).then(function (hit) {
            return hit || fetch(e.request);
        });
    }));
});
