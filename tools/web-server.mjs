// A plain static file server for the web page, on 127.0.0.1 only.
// Usage: node tools/web-server.mjs FOLDER [PORT]   (port 0: any free one)
// Prints the page's URL once it listens. Also imported by the browser tests.
//
// Every request it cannot answer with a file gets its 4xx answer and no
// more: a bad escape, a path outside the folder, a directory, a method other
// than GET or HEAD, an over-long URL; a request Node's parser rejects is
// answered 400 by Node itself. Nothing a client sends ends the server.
import {createReadStream} from 'node:fs';
import {stat} from 'node:fs/promises';
import {createServer} from 'node:http';
import {extname, relative, resolve, sep} from 'node:path';
import {fileURLToPath} from 'node:url';

const TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.woff2': 'font/woff2',
    '.txt': 'text/plain; charset=utf-8',
    '.webmanifest': 'application/manifest+json',
    '.png': 'image/png',
};
// The page's own URLs are short; a longer one is no request of the page's.
const MAX_URL_LENGTH = 2048;

class Refused extends Error {
    constructor(status, headers = {}) {
        super(String(status));
        this.status = status;
        this.headers = headers;
    }
}

// The file a request's path names inside root, or a Refused.
async function fileFor(root, url) {
    if (url.length > MAX_URL_LENGTH) {
        throw new Refused(414);
    }
    let path;
    try {
        path = decodeURIComponent(new URL(url, 'http://localhost').pathname);
    } catch {
        throw new Refused(400);
    }
    if (path.includes('\0')) {
        throw new Refused(400);
    }
    const file = resolve(root, '.' + (path.endsWith('/') ? path + 'index.html' : path));
    const inside = relative(root, file);
    if (inside === '' || inside === '..' || inside.startsWith('..' + sep)) {
        throw new Refused(403);
    }
    const found = await stat(file).catch(() => null);
    if (!found?.isFile()) {
        throw new Refused(404);
    }
    return {file, size: found.size};
}

async function answer(root, request, response) {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
        throw new Refused(405, {Allow: 'GET, HEAD'});
    }
    const {file, size} = await fileFor(root, request.url);
    response.writeHead(200, {
        'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
        'Content-Length': size,
        'Cache-Control': 'no-cache',
    });
    if (request.method === 'HEAD') {
        response.end();
        return;
    }
    const stream = createReadStream(file);
    // A file gone or unreadable after its stat: the answer is cut short.
    stream.on('error', () => response.destroy());
    stream.pipe(response);
}

// Resolves to the server and the page's URL once it listens.
export function serve(folder, port = 0) {
    const root = resolve(folder);
    const server = createServer((request, response) => {
        answer(root, request, response).catch((error) => {
            const status = error instanceof Refused ? error.status : 500;
            if (!response.headersSent) {
                response.writeHead(status, {'Content-Length': 0, ...error.headers}).end();
            } else {
                response.destroy();
            }
        });
    });
    return new Promise((ready, fail) => {
        server.once('error', fail);
        server.listen(port, '127.0.0.1', () => {
            ready({server, url: `http://127.0.0.1:${server.address().port}/`});
        });
    });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
    const [folder, port = '8000'] = process.argv.slice(2);
    const {url} = await serve(folder, Number(port));
    console.log(`The siren's page is at ${url}`);
}
