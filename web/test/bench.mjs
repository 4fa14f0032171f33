// bench.mjs - the web page's size, and how long it takes to convert
// documents in headless Chromium and to make each of their forms when it is
// asked for (scripts/run-web-benchmark runs it).
//
//   node bench.mjs --site DIR --write plumar-write --docs bench/docs --work DIR
//                  [--sizes 1M,64M] [--kinds v6,v4,v23] [--runs 3] [--forms text,html,...]
//
// Each document goes through the file input as a user's would. The stream's
// time runs from the input's change to the document's row saying it is
// converted, which is all the page does before a form is asked for; each
// form's, from the press of its button to its link. --forms names the forms
// asked for, every one the page offers by default. The longest gap between
// two frames of the page meanwhile shows whether the page froze (a frame is
// due every 16 ms). Figures are printed, never judged.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { launch, requireAll } from '../../tests/browser/harness.mjs';
import { copySite, serve } from './site.mjs';

const o = { sizes: '1M,64M', kinds: 'v6,v4,v23', runs: '3' };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) o[argv[i].replace(/^--/, '')] = argv[i + 1];
for (const need of ['site', 'write', 'docs', 'work']) {
  if (!o[need]) {
    console.error(`bench: --${need} is needed`);
    process.exit(2);
  }
}
await requireAll('bench', 'chromium', 'puppeteer-core');

function mib(bytes) {
  return `${(bytes / (1024 * 1024)).toFixed(2)} MiB`;
}

// The page: what a browser downloads to open it.
let total = 0;
let gzipped = 0;
console.log('The page (web/site/):');
for (const f of fs.readdirSync(o.site).sort()) {
  const bytes = fs.readFileSync(path.join(o.site, f));
  const z = zlib.gzipSync(bytes, { level: 9 }).length;
  total += bytes.length;
  gzipped += z;
  console.log(`  ${f.padEnd(18)} ${String(bytes.length).padStart(8)} bytes  ${String(z).padStart(7)} gzipped`);
}
console.log(`  ${'all'.padEnd(18)} ${String(total).padStart(8)} bytes  ${String(gzipped).padStart(7)} gzipped`);
console.log();

fs.rmSync(o.work, { recursive: true, force: true });
fs.mkdirSync(o.work, { recursive: true });
const served = path.join(o.work, 'site');
copySite(o.site, served);
const extensions = { v6: 'doc', v5: 'doc', v4: 'doc', v23: 'bat', lig: 'lig' };

const server = await serve(served);
const browser = await launch();
try {
  const page = await browser.newPage();
  await page.goto(`${server.url}index.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true', { timeout: 30000 });
  const offered = await page.evaluate(() => new Promise((resolve) => {
    // The forms a converted document offers, from a document of one line.
    const input = document.querySelector('#files');
    const file = new File(['A line.\r\n\x1a'], 'probe.bat');
    const data = new DataTransfer();
    data.items.add(file);
    input.files = data.files;
    input.dispatchEvent(new Event('change'));
    const wait = () => {
      const row = document.querySelector('#rows tr');
      if (row?.dataset.state === 'converted') resolve([...row.querySelectorAll('button[data-form]')].map((b) => b.dataset.form));
      else setTimeout(wait, 20);
    };
    wait();
  }));
  const forms = o.forms ? o.forms.split(',').filter((f) => offered.includes(f)) : offered;
  console.log(`Conversion in ${await browser.version()}, best of ${o.runs} runs (milliseconds): the stream alone, then each form when asked`);
  console.log(`  kind  size      ${['stream', ...forms].map((f) => f.padStart(7)).join(' ')}  longest frame gap`);
  for (const size of o.sizes.split(',')) {
    for (const kind of o.kinds.split(',')) {
      const doc = path.join(o.work, `bench-${kind}-${size}.${extensions[kind]}`);
      const w = spawnSync(o.write, [path.join(o.docs, `mix-${kind}.txt`), '--size', size, '-o', doc]);
      if (w.status !== 0) throw new Error(`plumar-write failed: ${w.stderr}`);
      const best = {};
      let gap = 0;
      for (let run = 0; run < Number(o.runs); run++) {
        await page.evaluate(() => {
          document.querySelector('#clear').click(); // the last run's document and its forms
          const input = document.querySelector('#files');
          window.bench = { start: 0, end: 0, gap: 0, done: false };
          input.addEventListener('change', () => {
            window.bench.start = performance.now();
            let last = performance.now();
            const frame = (now) => {
              window.bench.gap = Math.max(window.bench.gap, now - last);
              last = now;
              if (!window.bench.done) requestAnimationFrame(frame);
            };
            requestAnimationFrame(frame);
          }, { capture: true, once: true });
          new MutationObserver((changes, observer) => {
            const row = document.querySelector('#rows tr');
            if (row?.dataset.state === 'converted' || row?.dataset.state === 'failed') {
              window.bench.end = performance.now();
              window.bench.state = row.dataset.state;
              observer.disconnect();
            }
          }).observe(document.querySelector('#rows'), { subtree: true, childList: true, attributes: true });
        });
        await (await page.$('#files')).uploadFile(doc);
        await page.waitForFunction(() => window.bench.end > 0, { timeout: 600000, polling: 200 });
        const b = await page.evaluate(() => window.bench);
        if (b.state !== 'converted') throw new Error(`${doc}: not converted`);
        const times = { stream: b.end - b.start };
        for (const form of forms) {
          times[form] = await page.evaluate((f) => new Promise((resolve) => {
            const row = document.querySelector('#rows tr');
            const start = performance.now();
            row.querySelector(`button[data-form="${f}"]`).click();
            new MutationObserver((changes, observer) => {
              if (row.querySelector(`a[data-form="${f}"]`) || /was not made/.test(row.querySelector('.status').textContent)) {
                observer.disconnect();
                resolve(row.querySelector(`a[data-form="${f}"]`) ? performance.now() - start : NaN);
              }
            }).observe(row, { subtree: true, childList: true, characterData: true });
          }), form);
        }
        gap = Math.max(gap, await page.evaluate(() => {
          window.bench.done = true;
          return window.bench.gap;
        }));
        for (const [part, t] of Object.entries(times)) if (!(best[part] <= t)) best[part] = t;
      }
      const bytes = fs.statSync(doc).size;
      const ms = (x) => (Number.isFinite(x) ? x.toFixed(0) : '-').padStart(7);
      console.log(`  ${kind.padEnd(5)} ${mib(bytes).padEnd(9)} ${['stream', ...forms].map((f) => ms(best[f])).join(' ')} ${gap.toFixed(0).padStart(18)}`);
      fs.rmSync(doc);
    }
  }
} finally {
  await browser.close();
  await server.close();
}
