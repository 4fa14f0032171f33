// bench.mjs - the web page's size, and how long it takes to convert
// documents in headless Chromium (./run-web-benchmark runs it).
//
//   node bench.mjs --site DIR --write plumar-write --docs bench/docs --work DIR
//                  [--sizes 1M,64M] [--kinds v6,v4,v23] [--runs 3]
//
// Each document goes through the file input as a user's would. The time runs
// from the input's change to the document's row saying it is converted, with
// its stream, text, page and codes all made; each form's share runs from its
// "Writing" status to the next. The longest gap between two frames of the
// page during the conversions shows whether the page froze (a frame is due
// every 16 ms). Figures are printed, never judged.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { copySite, launch, missingForBrowser, serve } from './browser.mjs';

const o = { sizes: '1M,64M', kinds: 'v6,v4,v23', runs: '3' };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) o[argv[i].replace(/^--/, '')] = argv[i + 1];
for (const need of ['site', 'write', 'docs', 'work']) {
  if (!o[need]) {
    console.error(`bench: --${need} is needed`);
    process.exit(2);
  }
}
const missing = await missingForBrowser();
if (missing) {
  console.error(`bench: ${missing}`);
  process.exit(1);
}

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
  console.log(`  ${f.padEnd(12)} ${String(bytes.length).padStart(8)} bytes  ${String(z).padStart(7)} gzipped`);
}
console.log(`  ${'all'.padEnd(12)} ${String(total).padStart(8)} bytes  ${String(gzipped).padStart(7)} gzipped`);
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
  console.log(`Conversion in ${await browser.version()}, best of ${o.runs} runs (milliseconds):`);
  console.log('  kind  size      stream    text    html   codes     all  longest frame gap');
  for (const size of o.sizes.split(',')) {
    for (const kind of o.kinds.split(',')) {
      const doc = path.join(o.work, `bench-${kind}-${size}.${extensions[kind]}`);
      const w = spawnSync(o.write, [path.join(o.docs, `mix-${kind}.txt`), '--size', size, '-o', doc]);
      if (w.status !== 0) throw new Error(`plumar-write failed: ${w.stderr}`);
      let best = null;
      for (let run = 0; run < Number(o.runs); run++) {
        await page.evaluate(() => {
          document.querySelector('#clear').click(); // the last run's document and its forms
          const input = document.querySelector('#files');
          window.bench = { start: 0, phases: {}, end: 0, gap: 0 };
          input.addEventListener('change', () => {
            window.bench.start = performance.now();
            let last = performance.now();
            const frame = (now) => {
              window.bench.gap = Math.max(window.bench.gap, now - last);
              last = now;
              if (!window.bench.end) requestAnimationFrame(frame);
            };
            requestAnimationFrame(frame);
          }, { capture: true, once: true });
          new MutationObserver((changes, observer) => {
            const row = document.querySelector('#rows tr');
            if (!row) return;
            const phase = { 'Writing its text': 'text', 'Writing its page': 'html', 'Writing its codes': 'codes' }[
              row.querySelector('td:nth-child(4) span')?.textContent.replace('…', '')];
            if (phase && !window.bench.phases[phase]) window.bench.phases[phase] = performance.now();
            if (row.dataset.state === 'converted' || row.dataset.state === 'failed') {
              window.bench.end = performance.now();
              window.bench.state = row.dataset.state;
              observer.disconnect();
            }
          }).observe(document.querySelector('#rows'), { subtree: true, childList: true, characterData: true, attributes: true });
        });
        await (await page.$('#files')).uploadFile(doc);
        await page.waitForFunction(() => window.bench.end > 0, { timeout: 600000, polling: 200 });
        const b = await page.evaluate(() => window.bench);
        if (b.state !== 'converted') throw new Error(`${doc}: not converted`);
        const p = b.phases;
        const r = {
          stream: p.text - b.start, text: p.html - p.text, html: p.codes - p.html, codes: b.end - p.codes,
          all: b.end - b.start, gap: b.gap,
        };
        if (best === null || r.all < best.all) best = r;
      }
      const bytes = fs.statSync(doc).size;
      const ms = (x) => (Number.isFinite(x) ? x.toFixed(0) : '-').padStart(7);
      console.log(`  ${kind.padEnd(5)} ${mib(bytes).padEnd(9)}${ms(best.stream)} ${ms(best.text)} ${ms(best.html)} ${ms(best.codes)} ${ms(best.all)} ${best.gap.toFixed(0).padStart(18)}`);
      fs.rmSync(doc);
    }
  }
} finally {
  await browser.close();
  await server.close();
}
