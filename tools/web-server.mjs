// A plain static file server for the web page, on 127.0.0.1 only.
// Usage: node tools/web-server.mjs FOLDER [PORT]   (port 0: any free one)
// Prints the page's URL once it listens. Also imported by the browser tests.
import {createReadStream} from 'node:fs';
import {stat} from 'node:fs/promises';
import {createServer} from 'node:http';
import {extname, join, normalize, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';

const TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.woff2': 'font/woff2',
    '.txt': 'text/plain; charset=utf-8',
};

// Resolves to the server and the page's URL once it listens.
export function serve(folder, port = 0) {
    const root = resolve(folder);
    const server = createServer(async (request, response) => {
        const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        const file = join(root, normalize(path.endsWith('/') ? path + 'index.html' : path));
        const found = file.startsWith(root) && (await stat(file).catch(() => null))?.isFile();
        if (!found) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, {
            'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
            'Cache-Control': 'no-cache',
        });
        createReadStream(file).pipe(response);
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
