// The page's service worker: it keeps every file of the page's build when it
// is installed, so that the page loads and sounds with no network, and
// otherwise leaves the page to its server, as without it.
//
// The build writes this file from service-worker.js in the sources with the
// list of the page's files and their hash (service-worker.cmake). A new
// build is a new script, which the browser installs on the page's next load:
// it keeps that build's files under a name of their own and drops the
// previous build's.

const BUILD = '@BUILD@';
// The page's files, by their names in its folder (none has a space).
const FILES = '@FILES@'.split(' ');
// Named by the folder served too: another build of the page elsewhere on
// the same origin keeps its own.
const PREFIX = `siren ${self.registration.scope} `;
const CACHE = PREFIX + BUILD;

self.addEventListener('install', (event) => {
    // Asked of the server, not of the browser's own cache, which may still
    // hold a file of the build before.
    const requests = FILES.map((file) => new Request(file, {cache: 'no-cache'}));
    event.waitUntil(
        caches.open(CACHE).then((cache) => cache.addAll(requests)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
    event.waitUntil(caches.keys().then(
        (names) => Promise.all(names.filter((name) => name.startsWith(PREFIX) && name !== CACHE)
                                   .map((name) => caches.delete(name)))));
});

// The server's answer while there is one; the kept file when it cannot be
// reached. The folder itself is its index.html, and the page's queries
// (?tap) name the same file.
self.addEventListener('fetch', (event) => {
    if (event.request.method !== 'GET') {
        return;
    }
    event.respondWith(fetch(event.request).catch(async (error) => {
        const url = new URL(event.request.url);
        if (url.pathname.endsWith('/')) {
            url.pathname += 'index.html';
        }
        const kept = await (await caches.open(CACHE)).match(url.href, {ignoreSearch: true});
        if (!kept) {
            throw error;
        }
        return kept;
    }));
});
