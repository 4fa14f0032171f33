// page_test.mjs - the built page in headless Chromium, against the host.
//
//   node page_test.mjs --site build/web/site --host build/plumar --samples samples --work DIR
//                      --write build/plumar-write --docs bench/docs
//
// Every sample goes through the file input; each of its downloads must hold
// the bytes `plumar convert --to FORM` writes, and the page shown the body of
// the host's --to html page. A file of random bytes and an empty file get a
// message, a chosen code page and a chosen kind reach the kernel and the
// converter, a larger document shows its progress as it converts in the
// worker, ?open= opens a file served beside the page, the keyboard
// reaches a document, and the page as it stands after all that passes
// html-validate's recommended rules. Exit 77 (skipped) when Chromium or
// puppeteer-core is missing.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { SKIPPED, copySite, launch, linkBytes, missingForBrowser, serve, settled } from './browser.mjs';

const HOST_FORMS = { stream: 'raw', text: 'text', html: 'html', codes: 'codes' };
const TIME_LIMIT_MS = 240000;

function options() {
  const o = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) o[argv[i].replace(/^--/, '')] = argv[i + 1];
  for (const need of ['site', 'host', 'samples', 'work', 'write', 'docs']) {
    if (!o[need]) {
      console.error(`page_test: --${need} is needed`);
      process.exit(2);
    }
  }
  return o;
}

const o = options();
const missing = await missingForBrowser();
if (missing) {
  console.log(`skipped: ${missing}`);
  process.exit(SKIPPED);
}
if (!fs.existsSync(path.join(o.site, 'plumar.wasm'))) {
  console.error(`page_test: no built page in ${o.site}`);
  process.exit(1);
}

let passed = 0;
let failed = 0;
function check(ok, what, detail = '') {
  if (ok) {
    passed++;
  } else {
    failed++;
    console.log(`FAILED: ${what}${detail ? `\n  ${detail}` : ''}`);
  }
}

// What the host writes for `file` in `form` (with extra options), or null
// when it fails; the host is run as a user runs it.
function hostOutput(file, form, extra = []) {
  const r = spawnSync(o.host, ['convert', '--to', HOST_FORMS[form], ...extra, file], { maxBuffer: 1 << 30 });
  return r.status === 0 ? r.stdout : null;
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

// Every form of the document `name` on the page against the host's.
async function compareDownloads(page, name, file, extra = [], label = '', forms = null) {
  const links = await page.$$eval(`#rows tr[data-name="${name}"] a[data-form]`, (as) =>
    as.map((a) => ({ form: a.dataset.form, href: a.href, download: a.download })));
  check(links.length === 4, `${name}${label}: four downloads`, JSON.stringify(links.map((l) => l.form)));
  for (const link of links) {
    if (forms && !forms.includes(link.form)) continue;
    const expected = hostOutput(file, link.form, extra);
    const got = await linkBytes(page, link.href);
    check(expected !== null && Buffer.compare(got, expected) === 0, `${name}${label}: ${link.form} as the host writes it`,
      expected === null ? 'the host failed' : `${got.length} bytes against ${expected.length}, first difference at ${firstDifference(got, expected)}`);
  }
  return links;
}

// The body of the page the viewer shows, against the host's page parsed by
// the same browser.
async function compareShownPage(browser, page, name, file) {
  await page.click(`#rows tr[data-name="${name}"] td button`);
  await page.waitForFunction(() => document.querySelector('#page').getAttribute('src')?.startsWith('blob:'));
  const src = await page.$eval('#page', (f) => f.getAttribute('src'));
  let frame = null;
  for (let i = 0; i < 100 && !frame; i++) {
    frame = page.frames().find((f) => f.url() === src);
    if (!frame) await new Promise((r) => setTimeout(r, 50));
  }
  check(frame !== null, `${name}: the page is shown`);
  if (!frame) return;
  await frame.waitForFunction(() => document.readyState === 'complete');
  const shown = await frame.evaluate(() => document.body.outerHTML);
  const hostPage = await browser.newPage();
  await hostPage.setContent(hostOutput(file, 'html').toString('utf8'));
  const expected = await hostPage.evaluate(() => document.body.outerHTML);
  await hostPage.close();
  check(shown === expected, `${name}: the page shown has the body of the host's page`,
    `${shown.slice(0, 200)}\n  against\n  ${expected.slice(0, 200)}`);
}

// The page as it stands, by html-validate's recommended rules. The
// serialized DOM writes boolean attributes as defer="" and keeps the
// indentation of removed nodes: those two rules judge the serializer, and the
// page's own file is checked with every rule (web_page_valid).
async function checkDom(page, what) {
  const { HtmlValidate } = await import('html-validate');
  const validator = new HtmlValidate({
    extends: ['html-validate:recommended'],
    rules: { 'attribute-boolean-style': 'off', 'no-trailing-whitespace': 'off' },
  });
  const dom = `<!DOCTYPE html>\n${await page.evaluate(() => document.documentElement.outerHTML)}`;
  const report = await validator.validateString(dom);
  check(report.valid, `${what} passes html-validate's recommended rules`,
    report.results.flatMap((r) => r.messages.map((m) => `${m.ruleId}: ${m.message} (line ${m.line})`)).join('\n  '));
}

async function rowText(page, name) {
  return page.$eval(`#rows tr[data-name="${name}"]`, (r) => r.innerText);
}

// --- the documents the test makes --------------------------------------------

function seededBytes(count, seed) {
  const bytes = Buffer.alloc(count);
  let x = seed;
  for (let i = 0; i < count; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

fs.rmSync(o.work, { recursive: true, force: true });
const served = path.join(o.work, 'site');
copySite(o.site, served);
const samples = fs.readdirSync(o.samples).filter((f) => /\.(doc|bat|lig)$/i.test(f)).sort()
  .map((f) => path.join(o.samples, f));
check(samples.length >= 5, 'the samples are there', o.samples);
fs.copyFileSync(samples[0], path.join(served, path.basename(samples[0]))); // beside the page, for ?open=
const made = path.join(o.work, 'made');
fs.mkdirSync(made);
// Random bytes: one with no marks (taken for version 2/3), one that starts
// like version 4 but is not one.
const randomPlain = path.join(made, 'random.bin');
const randomV4 = path.join(made, 'random-v4.doc');
const empty = path.join(made, 'empty.doc');
const plainBytes = seededBytes(4096, 1);
plainBytes[0] = 0x55;
plainBytes[1] = 0x55;
fs.writeFileSync(randomPlain, plainBytes);
const v4Bytes = seededBytes(4096, 2);
v4Bytes[0] = 1;
v4Bytes[1] = 7;
v4Bytes[5] = 0;
v4Bytes[6] = 0;
fs.writeFileSync(randomV4, v4Bytes);
fs.writeFileSync(empty, Buffer.alloc(0));
// A document large enough to show its progress.
const large = path.join(made, 'large-v6.doc');
const written = spawnSync(o.write, [path.join(o.docs, 'mix-v6.txt'), '--size', '8M', '-o', large]);
check(written.status === 0, 'plumar-write writes the large document', String(written.stderr));

// --- the page ---------------------------------------------------------------------

const server = await serve(served);
const browser = await launch();
const limit = setTimeout(async () => {
  console.log(`FAILED: the test took more than ${TIME_LIMIT_MS / 1000} s`);
  await browser.close().catch(() => {});
  process.exit(1);
}, TIME_LIMIT_MS);

const errors = [];
async function openPage(query = '') {
  const page = await browser.newPage();
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    // The one missing file is the test's own.
    if (m.type() === 'error' && !m.location().url?.endsWith('/missing.doc')) errors.push(`console: ${m.text()} (${m.location().url})`);
  });
  await page.goto(`${server.url}index.html${query}`);
  await page.waitForFunction(() => document.body.dataset.ready, { timeout: 30000 });
  check(await page.evaluate(() => document.body.dataset.ready === 'true'), 'the converter starts',
    await page.$eval('#announce', (e) => e.textContent));
  return page;
}

try {
  // Every sample at once through the file input, with the default code page.
  let page = await openPage();
  const input = await page.$('#files');
  await input.uploadFile(...samples);
  const rows = await settled(page, samples.length);
  for (const file of samples) {
    const name = path.basename(file);
    const row = rows.find((r) => r.name === name);
    check(row && row.state === 'converted', `${name}: converted`, row ? await rowText(page, name) : 'no row');
    const identify = spawnSync(o.host, ['identify', file]).stdout.toString();
    const kind = await page.$eval(`#rows tr[data-name="${name}"] select`, (s) => s.selectedOptions[0].textContent);
    check(identify.includes(`(${kind},`), `${name}: the kind the host identifies`, `${kind} against ${identify.trim()}`);
    const reason = await page.$eval(`#rows tr[data-name="${name}"] .reason`, (e) => e.textContent);
    check(identify.includes(reason.replace(/^Taken for [^:]*: /, '')), `${name}: the host's reason`, reason);
    await compareDownloads(page, name, file);
    await compareShownPage(browser, page, name, file);
  }
  const names = await page.$$eval('#rows a[data-form]', (as) => as.map((a) => a.download));
  check(names.includes('letter-v4.txt') && names.includes('chapters-v23.codes'), 'downloads are named as the host names its outputs',
    names.join(' '));

  // The text and codes views, and the keyboard: Tab reaches a Read button,
  // Enter shows the document and moves the focus to it.
  await page.click('.forms button[data-form="codes"]');
  await page.waitForFunction(() => !document.querySelector('#plain').hidden && document.querySelector('#plain').textContent.length > 0);
  const codesShown = await page.$eval('#plain', (e) => e.textContent);
  const lastName = path.basename(samples[samples.length - 1]);
  check(codesShown === hostOutput(samples[samples.length - 1], 'codes').toString('utf8'), 'the codes shown are the host\'s listing');
  await page.click('.forms button[data-form="html"]');
  await page.evaluate(() => document.activeElement.blur());
  let focused = '';
  for (let i = 0; i < 60 && !focused.startsWith(`Read ${path.basename(samples[0])}`); i++) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => document.activeElement.getAttribute('aria-label') || '');
  }
  check(focused === `Read ${path.basename(samples[0])}`, 'Tab reaches a document\'s Read button', focused);
  await page.keyboard.press('Enter');
  const after = await page.evaluate(() => ({ id: document.activeElement.id, title: document.querySelector('#viewer-title').textContent }));
  check(after.id === 'viewer-title' && after.title === `Reading ${path.basename(samples[0])}`, 'Enter shows it and moves the focus there',
    JSON.stringify(after));
  check(lastName.length > 0 && (await page.$eval('#announce', (e) => e.getAttribute('aria-live'))) === 'polite', 'a live region');

  // The page as it stands now, rows and all, by html-validate's recommended rules.
  await checkDom(page, 'the page with its documents');
  await page.close();

  // Random bytes and an empty file: a message each, and the host's outcome.
  page = await openPage();
  await (await page.$('#files')).uploadFile(randomPlain, randomV4, empty, samples[0]);
  const odd = await settled(page, 4);
  for (const file of [randomPlain, randomV4]) {
    const name = path.basename(file);
    const state = odd.find((r) => r.name === name).state;
    const hostConverts = hostOutput(file, 'stream') !== null;
    check(state === (hostConverts ? 'converted' : 'failed'), `${name}: ${hostConverts ? 'converted' : 'not converted'}, as by the host`,
      await rowText(page, name));
    if (hostConverts) await compareDownloads(page, name, file);
    else check(/not a Plumar 4 document/.test(await rowText(page, name)), `${name}: says it is not of its kind`, await rowText(page, name));
  }
  check(odd.find((r) => r.name === 'empty.doc').state === 'failed' && /empty/.test(await rowText(page, 'empty.doc')),
    'an empty file: a message that it is empty', await rowText(page, 'empty.doc'));
  check(odd.find((r) => r.name === path.basename(samples[0])).state === 'converted', 'a document after them still converts');
  check(/converted|Not converted/.test(await page.$eval('#announce', (e) => e.textContent)), 'the live region says what became of the last');
  await checkDom(page, 'the page with documents not converted');

  // Another code page for every sample, and a kind chosen by hand.
  await page.select('#code-page', '1252');
  await (await page.$('#files')).uploadFile(...samples);
  await settled(page, 4 + samples.length);
  // The rows of the second round are the last ones of each name.
  const secondRound = await page.$$eval('#rows tr', (rs, n) => rs.slice(-n).map((r) => r.dataset.name), samples.length);
  check(secondRound.length === samples.length, 'a second round of the samples');
  await page.evaluate((n) => {
    // Keep only the second round's rows, so that the selectors below find them.
    const rs = [...document.querySelectorAll('#rows tr')];
    rs.slice(0, rs.length - n).forEach((r) => r.remove());
  }, samples.length);
  for (const file of samples) await compareDownloads(page, path.basename(file), file, ['--charset', '1252'], ' in code page 1252');
  const v23 = samples.find((f) => f.endsWith('.bat'));
  const v23Name = path.basename(v23);
  await page.select(`#rows tr[data-name="${v23Name}"] select`, '4'); // as a container file
  await settled(page, samples.length);
  check((await page.$eval(`#rows tr[data-name="${v23Name}"]`, (r) => r.dataset.certainty)) === 'chosen', `${v23Name}: the kind chosen by hand`);
  await compareDownloads(page, v23Name, v23, ['--kind', 'lig', '--charset', '1252'], ' as a container file');
  await page.close();

  // A larger document: its progress moves while the worker converts it, and
  // the page keeps answering.
  page = await openPage();
  await page.evaluate(() => {
    window.seen = { values: new Set(), statuses: new Set(), answered: 0 };
    new MutationObserver(() => {
      const row = document.querySelector('#rows tr');
      if (!row) return;
      window.seen.values.add(row.querySelector('progress').value);
      window.seen.statuses.add(row.querySelector('td:nth-child(4) span').textContent);
    }).observe(document.querySelector('#rows'), { subtree: true, childList: true, characterData: true, attributes: true });
    const tick = () => {
      window.seen.answered++;
      if (document.querySelector('#rows tr')?.dataset.state !== 'converted') setTimeout(tick, 10);
    };
    document.querySelector('#files').addEventListener('change', () => setTimeout(tick, 10), { once: true });
  });
  await (await page.$('#files')).uploadFile(large);
  await settled(page, 1);
  const seen = await page.evaluate(() => ({ values: [...window.seen.values], statuses: [...window.seen.statuses], answered: window.seen.answered }));
  check(seen.values.some((v) => v > 0 && v < 100), 'a larger document: its progress shows between 0 and 100', JSON.stringify(seen.values));
  check(seen.statuses.includes('Converting…') && seen.statuses.includes('Writing its page…'), 'a larger document: its status names each step',
    JSON.stringify(seen.statuses));
  check(seen.answered > 1, 'the page runs its own tasks while the worker converts', String(seen.answered));
  await compareDownloads(page, 'large-v6.doc', large, [], '', ['stream', 'html']);
  await page.close();

  // ?open= with a file served beside the page, one that is not there, and
  // one on another site.
  const besideName = path.basename(samples[0]);
  page = await openPage(`?open=${encodeURIComponent(besideName)}&open=missing.doc&open=${encodeURIComponent('http://example.invalid/a.doc')}`);
  const opened = await settled(page, 3);
  check(opened.find((r) => r.name === besideName)?.state === 'converted', `?open=${besideName}: converted`);
  await compareDownloads(page, besideName, samples[0], [], ' by ?open=');
  check(/404/.test(await rowText(page, 'missing.doc')), '?open=missing.doc: the server\'s answer in words', await rowText(page, 'missing.doc'));
  check(/only a file served beside this page/.test(await rowText(page, 'http://example.invalid/a.doc')),
    '?open= of another site is refused');
  await page.close();

  // Opened as a file, where no worker starts: a message says what to do.
  page = await browser.newPage();
  page.on('pageerror', (e) => errors.push(`page error (file:): ${e.message}`));
  await page.goto(`file://${path.resolve(served, 'index.html')}`);
  await page.waitForFunction(() => document.body.dataset.ready, { timeout: 30000 });
  check(/web server/.test(await page.$eval('#announce', (e) => e.textContent)), 'opened as a file: it says to serve it');
  await page.close();

  check(errors.length === 0, 'no error on the pages', errors.join('\n  '));
} catch (e) {
  check(false, 'the test ran to its end', e.stack);
} finally {
  clearTimeout(limit);
  await browser.close();
  await server.close();
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
