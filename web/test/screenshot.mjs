// screenshot.mjs - the picture of the page in the README (docs/web-page.png):
// the bundled samples opened at once, the version 6 report shown.
//
//   node web/test/screenshot.mjs --site build/web/site --samples samples --out docs/web-page.png
import fs from 'node:fs';
import path from 'node:path';
import { copySite, launch, missingForBrowser, serve, settled } from './browser.mjs';

const o = {};
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) o[argv[i].replace(/^--/, '')] = argv[i + 1];
for (const need of ['site', 'samples', 'out']) {
  if (!o[need]) {
    console.error(`screenshot: --${need} is needed`);
    process.exit(2);
  }
}
const missing = await missingForBrowser();
if (missing) {
  console.error(`screenshot: ${missing}`);
  process.exit(1);
}
const work = fs.mkdtempSync(path.join(fs.realpathSync('/tmp'), 'plumar-screenshot-'));
copySite(o.site, work);
const samples = fs.readdirSync(o.samples).filter((f) => /\.(doc|bat|lig)$/i.test(f)).sort()
  .map((f) => path.join(o.samples, f));
const server = await serve(work);
const browser = await launch();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 900 });
  await page.goto(`${server.url}index.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  await (await page.$('#files')).uploadFile(...samples);
  await settled(page, samples.length);
  await page.click('#rows tr[data-name="report-v6.doc"] td button');
  await page.waitForFunction(() => document.querySelector('#page').getAttribute('src')?.startsWith('blob:'));
  await new Promise((r) => setTimeout(r, 500)); // the page in its frame laid out
  await page.screenshot({ path: o.out, fullPage: true });
  console.log(`screenshot: ${o.out}`);
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
