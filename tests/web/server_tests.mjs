// The page's static server (tools/web-server.mjs) against requests no page
// makes: each sent as raw bytes, as a client may send them, gets its 4xx
// answer, and the server then still serves the page.
import assert from 'node:assert/strict';
import {mkdir, mkdtemp, rm, writeFile} from 'node:fs/promises';
import {connect} from 'node:net';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {serve} from '../../tools/web-server.mjs';

const PAGE = '<!DOCTYPE html><title>page</title>';

// The status and the body of the answer to the raw request, read until the
// server closes the connection (every request here asks it to).
function send(port, raw) {
    return new Promise((resolve, reject) => {
        const socket = connect(port, '127.0.0.1');
        const chunks = [];
        socket.setTimeout(10000, () => socket.destroy(new Error('no answer in 10 s')));
        socket.on('data', (chunk) => chunks.push(chunk));
        socket.on('error', reject);
        socket.on('close', () => {
            const text = Buffer.concat(chunks).toString('latin1');
            const status = Number(/^HTTP\/1\.1 (\d{3})/.exec(text)?.[1]);
            resolve({status, head: text.split('\r\n\r\n')[0], body: text.split('\r\n\r\n')[1]});
        });
        socket.write(raw);
    });
}

const request = (method, target) =>
    `${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`;

let folder;
let server;
let port;

before(async () => {
    folder = await mkdtemp(join(tmpdir(), 'siren-server-'));
    // The served folder, a folder inside it without a page, and a folder
    // beside it whose name begins with the served one's.
    await mkdir(join(folder, 'web', 'empty'), {recursive: true});
    await writeFile(join(folder, 'web', 'index.html'), PAGE);
    await mkdir(join(folder, 'web-secret'));
    await writeFile(join(folder, 'web-secret', 'key.txt'), 'secret');
    await writeFile(join(folder, 'secret.txt'), 'secret');
    let url;
    ({server, url} = await serve(join(folder, 'web')));
    port = new URL(url).port;
});

after(async () => {
    server?.close();
    await rm(folder, {recursive: true, force: true});
});

const BAD_REQUESTS = {
    'a malformed escape': [request('GET', '/%E0%A4%A'), 400],
    'an escape of a byte that is no UTF-8': [request('GET', '/%FF.js'), 400],
    'a NUL in the path': [request('GET', '/index.html%00.js'), 400],
    'a path up and out of the folder': [request('GET', '/..%2f..%2fsecret.txt'), 403],
    'a path into a folder beside it of a like name':
        [request('GET', '/..%2fweb-secret%2fkey.txt'), 403],
    'a file that is not there': [request('GET', '/missing.js'), 404],
    'a directory': [request('GET', '/empty'), 404],
    'a directory with no page': [request('GET', '/empty/'), 404],
    'POST': [request('POST', '/'), 405],
    'DELETE': [request('DELETE', '/index.html'), 405],
    'a URL over the server\'s limit': [
        request(
            'GET',
            '/' +
                'a'.repeat(3000)),
        414
    ],
    'a URL over Node\'s header limit': [
        request(
            'GET',
            '/' +
                'a'.repeat(20000)),
        431
    ],
    'no Host header': ['GET / HTTP/1.1\r\nConnection: close\r\n\r\n', 400],
    'a request line that is no HTTP': ['BLAH\r\n\r\n', 400],
};

for (const [name, [raw, status]] of Object.entries(BAD_REQUESTS)) {
    test(`${name}: ${status}, and the page is still served`, async () => {
        const bad = await send(port, raw);
        assert.equal(bad.status, status, bad.head);
        assert.doesNotMatch(bad.body ?? '', /secret/);
        const good = await send(port, request('GET', '/'));
        assert.equal(good.status, 200);
        assert.equal(good.body, PAGE);
    });
}

test('HEAD: the headers of GET, no body', async () => {
    const head = await send(port, request('HEAD', '/index.html'));
    assert.equal(head.status, 200);
    assert.match(head.head, /Content-Type: text\/html/i);
    assert.match(head.head, new RegExp(`Content-Length: ${PAGE.length}`, 'i'));
    assert.equal(head.body, '');
});
