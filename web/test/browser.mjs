// browser.mjs - the built page served on 127.0.0.1 and opened in Debian's
// Chromium, for the tests, the benchmark and the screenshot.
//
// The server is Node's own, on a free port of the loopback interface only,
// and serves one folder: the page and whatever files a caller put beside it.
// Chromium is the system's (/usr/bin/chromium, or PLUMAR_CHROMIUM), driven
// by puppeteer-core; nothing downloads a browser.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

export const SKIPPED = 77; // CTest's SKIP_RETURN_CODE for these tests

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

export function chromiumPath() {
  return process.env.PLUMAR_CHROMIUM || '/usr/bin/chromium';
}

// What is missing to run the page in a browser, or null when nothing is.
export async function missingForBrowser() {
  if (!fs.existsSync(chromiumPath())) {
    return `no Chromium at ${chromiumPath()} (Debian: chromium; ./run-tests as root installs it)`;
  }
  try {
    await import('puppeteer-core');
  } catch (e) {
    return 'no puppeteer-core (run npm ci in web/test; ./run-tests does)';
  }
  return null;
}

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

export async function launch() {
  const { default: puppeteer } = await import('puppeteer-core');
  const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--no-default-browser-check'];
  // Chromium's sandbox does not run as root.
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromiumPath(), headless: true, args, protocolTimeout: 600000 });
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

// The bytes behind a link of the page (a Blob URL), as a Buffer.
export async function linkBytes(page, href) {
  const base64 = await page.evaluate(async (url) => {
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, href);
  return Buffer.from(base64, 'base64');
}
