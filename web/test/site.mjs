// site.mjs - the built page served on 127.0.0.1, for its tests, the
// benchmark and the screenshot, and what they read from it once it is open
// in Chromium (tests/browser/harness.mjs starts it).
//
// The server is Node's own, on a free port of the loopback interface only,
// and serves one folder: the page and whatever files a caller put beside it.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// Serves `folder` on 127.0.0.1; resolves to {url, close()}.
export function serve(folder) {
  const root = path.resolve(folder);
  const server = http.createServer((request, response) => {
    const address = new URL(request.url, 'http://127.0.0.1');
    let name;
    try {
      name = decodeURIComponent(address.pathname);
    } catch (e) {
      response.writeHead(400).end();
      return;
    }
    const file = path.resolve(root, `.${name.endsWith('/') ? `${name}index.html` : name}`);
    if (file !== root && !file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.stat(file, (error, stat) => {
      if (error || !stat.isFile()) {
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
        return;
      }
      response.writeHead(200, {
        'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Content-Length': stat.size,
        'Cache-Control': 'no-store',
      });
      fs.createReadStream(file).pipe(response);
    });
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}/`,
        close: () => new Promise((done) => {
          server.closeAllConnections?.();
          server.close(() => done());
        }),
      });
    });
  });
}

// Copies the built page into `folder`, beside which a caller puts documents.
export function copySite(site, folder) {
  fs.mkdirSync(folder, { recursive: true });
  for (const entry of fs.readdirSync(site)) {
    const from = path.join(site, entry);
    if (fs.statSync(from).isFile()) fs.copyFileSync(from, path.join(folder, entry));
  }
}

// Waits until every row of the list has a final state (converted or
// failed); returns the rows' names and states.
export async function settled(page, count, timeout = 120000) {
  await page.waitForFunction(
    (n) => {
      const rows = [...document.querySelectorAll('#rows tr')];
      return rows.length >= n && rows.every((r) => r.dataset.state === 'converted' || r.dataset.state === 'failed');
    },
    { timeout, polling: 100 },
    count,
  );
  return page.$$eval('#rows tr', (rows) => rows.map((r) => ({ name: r.dataset.name, state: r.dataset.state })));
}

// The bytes behind a link of the page (a Blob URL), as a Buffer. They are
// read by a page of their own on the same site, one that the site's
// Content-Security-Policy does not bind (its fetch of a Blob is the test's,
// not the page's), so that the page under test keeps its policy whole.
const readers = new WeakMap();
export async function linkBytes(page, href) {
  const browser = page.browser();
  if (!readers.has(browser)) {
    const reader = await browser.newPage();
    await reader.setBypassCSP(true);
    await reader.goto(new URL('no-such-page', page.url()).href); // the server's 404: a document of the site
    readers.set(browser, reader);
    await page.bringToFront(); // a page behind another has its timers slowed
  }
  const base64 = await readers.get(browser).evaluate(async (url) => {
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, href);
  return Buffer.from(base64, 'base64');
}
