// page_test.mjs - the built page in headless Chromium, against the host.
//
//   node page_test.mjs --site build/web/site --host build/plumar --samples samples --work DIR
//                      --write build/plumar-write --docs bench/docs --plain tests/plain-text
//
// The page is a face of the host's library, and is held to the command
// line: every sample goes through the file input, and each form of the
// host's table is offered (or said not to be in this build), made only when
// asked for, and holds the bytes `plumar convert --to FORM` writes (ODT and
// DOCX: the same entries, in the same order, with the same bytes); the page
// shown has the body of the host's --to html page. A Word 97 file, an RTF
// file, random bytes, plain text and an empty file get the kind, the
// certainty, the refusal or the warnings `plumar identify` and `plumar
// convert` give them, in the same words, and one refused can be converted
// as another kind, as --kind does. The forms' options reach the writers and
// are checked in the command line's words; two documents of one name
// download under the names -r -d gives them. A chosen code page and a
// chosen kind reach the kernel and the converter, a larger document shows
// its progress as it converts and as a form is made, ?open= opens a file
// served beside the page (a '%' in its name too) and gives a row with a
// message for one it cannot, the keyboard reaches a document, and the page
// as it stands after all that passes html-validate's recommended rules. The
// page's Content-Security-Policy must refuse nothing, in the page or in the
// document pages it shows, which keep their style. Exit 77 (skipped) when
// Chromium, puppeteer-core or html-validate is missing.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { htmlValidator, launch, skipWithout } from '../../tests/browser/harness.mjs';
import { copySite, linkBytes, serve, settled } from './site.mjs';

const TIME_LIMIT_MS = 240000;

function options() {
  const o = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) o[argv[i].replace(/^--/, '')] = argv[i + 1];
  for (const need of ['site', 'host', 'samples', 'work', 'write', 'docs', 'plain']) {
    if (!o[need]) {
      console.error(`page_test: --${need} is needed`);
      process.exit(2);
    }
  }
  return o;
}

const o = options();
await skipWithout('chromium', 'puppeteer-core', 'html-validate');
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
  const r = spawnSync(o.host, ['convert', '--to', form, ...extra, file], { maxBuffer: 1 << 30 });
  return r.status === 0 ? r.stdout : null;
}

// What the host says converting `file` on standard error, each line
// without "plumar: FILE: ", and its status.
function hostSays(file, extra = []) {
  const r = spawnSync(o.host, ['convert', '--to', 'text', ...extra, file], { maxBuffer: 1 << 30 });
  const prefix = `plumar: ${file}: `;
  const lines = r.stderr.toString().split('\n').filter((l) => l.startsWith(prefix)).map((l) => l.slice(prefix.length));
  return { status: r.status, lines };
}

// The forms of the host's table, as its --help lists them under --to.
function hostForms() {
  const help = spawnSync(o.host, ['--help']).stdout.toString();
  const block = help.slice(help.indexOf('--to FORM'), help.indexOf('also:'));
  return [...block.matchAll(/^ +([a-z]+) {2,}\S/gm)].map((m) => m[1]);
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

// The entries of two ZIP archives, by Python's zipfile: the same names in
// the same order with the same bytes, and the same ones stored.
function sameArchives(got, expected) {
  const a = path.join(o.work, 'got.zip');
  const b = path.join(o.work, 'expected.zip');
  fs.writeFileSync(a, got);
  fs.writeFileSync(b, expected);
  const r = spawnSync('python3', ['-c', `
import sys, zipfile
def entries(f):
    with zipfile.ZipFile(f) as z:
        return [(i.filename, i.compress_type == zipfile.ZIP_STORED, z.read(i)) for i in z.infolist()]
a, b = entries(sys.argv[1]), entries(sys.argv[2])
for x, y in zip(a, b):
    if x != y: print('entry', x[0], 'against', y[0], 'differs'); sys.exit(1)
if len(a) != len(b): print(len(a), 'entries against', len(b)); sys.exit(1)
`, a, b]);
  return r.status === 0 ? '' : `${r.stdout}${r.stderr}`;
}

const ARCHIVES = ['odt', 'docx'];

// Makes the form `form` of the document `name` on the page, by its button,
// and returns its link.
async function makeForm(page, name, form) {
  const row = `#rows tr[data-name="${name}"]`;
  await page.click(`${row} button[data-form="${form}"]`);
  await page.waitForFunction((r, f) => document.querySelector(`${r} a[data-form="${f}"]`) ||
    /was not made/.test(document.querySelector(`${r} .status`).textContent), { timeout: 60000 }, row, form);
  return page.$eval(row, (r, f) => {
    const a = r.querySelector(`a[data-form="${f}"]`);
    return a ? { form: f, href: a.href, download: a.download } : { form: f, message: r.querySelector('.status').textContent };
  }, form);
}

// The forms of the document `name` on the page, each made and held against
// the host's; `forms` limits them. Returns their links.
async function compareDownloads(page, name, file, extra = [], label = '', forms = null) {
  const offered = await page.$$eval(`#rows tr[data-name="${name}"] [data-form]:is(button, a)`, (es) => es.map((e) => e.dataset.form));
  const links = [];
  for (const form of offered) {
    if (forms && !forms.includes(form)) continue;
    const link = await makeForm(page, name, form);
    links.push(link);
    if (!link.href) {
      check(false, `${name}${label}: its ${form} is made`, link.message);
      continue;
    }
    const expected = hostOutput(file, form, extra);
    const got = await linkBytes(page, link.href);
    if (expected !== null && ARCHIVES.includes(form)) {
      const differs = sameArchives(got, expected);
      check(differs === '', `${name}${label}: ${form} with the host's entries`, differs);
    } else {
      check(expected !== null && Buffer.compare(got, expected) === 0, `${name}${label}: ${form} as the host writes it`,
        expected === null ? 'the host failed' : `${got.length} bytes against ${expected.length}, first difference at ${firstDifference(got, expected)}`);
    }
  }
  return links;
}

// The body of the page the viewer shows, against the host's page parsed by
// the same browser.
async function compareShownPage(browser, page, name, file) {
  await page.click(`#rows tr[data-name="${name}"] button.read`);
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
  await page.bringToFront(); // not the page that comes to the front after it, whose frames run and the test's do not
  check(shown === expected, `${name}: the page shown has the body of the host's page`,
    `${shown.slice(0, 200)}\n  against\n  ${expected.slice(0, 200)}`);
  // Its style sheet, and the columns its elements carry, are in force.
  const styled = await frame.evaluate(() => {
    const columned = document.querySelector('[style]');
    const property = columned ? columned.getAttribute('style').split(':')[0] : null;
    return {
      sheet: getComputedStyle(document.body).fontFamily,
      columns: property === null || getComputedStyle(columned).getPropertyValue(property) !== '',
    };
  });
  check(styled.sheet.includes('DejaVu Sans Mono') && styled.columns, `${name}: the page shown has its style`,
    JSON.stringify(styled));
}

// The page as it stands, by html-validate's recommended rules. The
// serialized DOM writes boolean attributes as defer="", the attribute hidden
// (one of a list of values) as hidden="", and keeps the indentation of
// removed nodes: those rules judge the serializer, and the page's own file is
// checked with every rule (web_page_valid).
async function checkDom(page, what) {
  const validator = await htmlValidator({
    'attribute-boolean-style': 'off', 'attribute-empty-style': 'off', 'no-trailing-whitespace': 'off',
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
// Files that are no Plumar documents, or doubtful ones: each is what the
// page must say of it as the command line does.
const word97 = Buffer.concat([Buffer.from('D0CF11E0A1B11AE1', 'hex'), seededBytes(4088, 3)]);
const randomV4 = seededBytes(4096, 2);
randomV4[0] = 1;
randomV4[1] = 7;
randomV4[5] = 0;
randomV4[6] = 0;
const odd = {
  'lettre.doc': word97, // a Word 97 file under a Plumar document's name
  'lettre.rtf': Buffer.from('{\\rtf1\\ansi Lettre}\r\n'),
  'random.bin': Buffer.concat([Buffer.from('UU'), seededBytes(4094, 1)]),
  'random-v4.doc': randomV4, // starts like version 4, but is not one
  'AUTOEXEC.BAT': fs.readFileSync(path.join(o.plain, 'AUTOEXEC.BAT')), // plain text
  'empty.doc': Buffer.alloc(0),
};
for (const [name, bytes] of Object.entries(odd)) fs.writeFileSync(path.join(made, name), bytes);
// Two documents of one name in any case, in two folders.
const twins = [path.basename(samples[0]), path.basename(samples[0]).toUpperCase()].map((name, i) => {
  const folder = path.join(made, `twin-${i + 1}`);
  fs.mkdirSync(folder);
  fs.copyFileSync(samples[0], path.join(folder, name));
  return path.join(folder, name);
});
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
const refused = []; // what the page's Content-Security-Policy refused, in any of its documents
const MISSING_ON_PURPOSE = ['/missing.doc', '/bad%E9.doc'];
async function openPage(query = '') {
  const page = await browser.newPage();
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    const where = m.location().url || '';
    if (/Content Security Policy/.test(m.text())) refused.push(`${m.text()} (${where})`);
    else if (m.type() === 'error' && !MISSING_ON_PURPOSE.some((f) => where.endsWith(f))) errors.push(`console: ${m.text()} (${where})`);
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
  check(await page.$$eval('#rows a[data-form]', (as) => as.length) === 0, 'no form is made before it is asked for');
  const forms = hostForms();
  check(forms.length >= 7, 'the host lists its forms', forms.join(' '));
  const offered = await page.$$eval(`#rows tr[data-name="${path.basename(samples[0])}"] button[data-form]`,
    (bs) => bs.map((b) => b.dataset.form));
  const lacking = await page.$eval('#options', (e) => e.textContent);
  for (const form of forms) {
    check(offered.includes(form) || lacking.includes(`${form}: not in this build`), `${form}: offered, or said not to be in this build`,
      `${offered.join(' ')} / ${lacking}`);
  }
  if (fs.existsSync(path.join(o.site, 'fflate.js'))) {
    check(ARCHIVES.every((f) => offered.includes(f)), 'a page with its ZIP library offers ODT and DOCX', offered.join(' '));
  }
  for (const file of samples) {
    const name = path.basename(file);
    const row = rows.find((r) => r.name === name);
    check(row && row.state === 'converted', `${name}: converted`, row ? await rowText(page, name) : 'no row');
    const identify = spawnSync(o.host, ['identify', file]).stdout.toString();
    const kind = await page.$eval(`#rows tr[data-name="${name}"] select`, (s) => s.selectedOptions[0].textContent);
    check(identify.includes(`(${kind},`), `${name}: the kind the host identifies`, `${kind} against ${identify.trim()}`);
    const reason = await page.$eval(`#rows tr[data-name="${name}"] .reason`, (e) => e.textContent);
    const certainty = await page.$eval(`#rows tr[data-name="${name}"]`, (r) => r.dataset.certainty);
    check(identify.includes(`, ${certainty}: ${reason.replace(/^Taken for [^:]*: /, '')}`), `${name}: the host's certainty and reason`,
      `${certainty}: ${reason}`);
    await compareDownloads(page, name, file);
    await compareShownPage(browser, page, name, file);
  }
  const names = await page.$$eval('#rows a[data-form]', (as) => as.map((a) => a.download));
  check(names.includes('letter-v4.txt') && names.includes('chapters-v23.codes') && names.includes('report-v6.odt'),
    'downloads are named as the host names its outputs', names.join(' '));

  // The text and codes views, and the keyboard: Tab reaches a Read button,
  // Enter shows the document and moves the focus to it.
  await page.click('.forms button[data-form="codes"]');
  await page.waitForFunction(() => !document.querySelector('#plain').hidden && document.querySelector('#plain').textContent.length > 0);
  const codesShown = await page.$eval('#plain', (e) => e.textContent);
  check(codesShown === hostOutput(samples[samples.length - 1], 'codes').toString('utf8'), 'the codes shown are the host\'s listing');
  await page.click('.forms button[data-form="html"]');
  await page.evaluate(() => document.activeElement.blur());
  let focused = '';
  for (let i = 0; i < 120 && !focused.startsWith(`Read ${path.basename(samples[0])}`); i++) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => document.activeElement.getAttribute('aria-label') || '');
  }
  check(focused === `Read ${path.basename(samples[0])}`, 'Tab reaches a document\'s Read button', focused);
  await page.keyboard.press('Enter');
  const after = await page.evaluate(() => ({ id: document.activeElement.id, title: document.querySelector('#viewer-title').textContent }));
  check(after.id === 'viewer-title' && after.title === `Reading ${path.basename(samples[0])}`, 'Enter shows it and moves the focus there',
    JSON.stringify(after));
  check((await page.$eval('#announce', (e) => e.getAttribute('aria-live'))) === 'polite', 'a live region');

  // The page as it stands now, rows and all, by html-validate's recommended rules.
  await checkDom(page, 'the page with its documents');
  await page.close();

  // What is not a Plumar document, or doubtfully one: the host's kind,
  // certainty, refusal and warnings, in its words, and its text when it
  // converts it.
  page = await openPage();
  const oddFiles = Object.keys(odd).map((n) => path.join(made, n));
  await (await page.$('#files')).uploadFile(...oddFiles, samples[0]);
  const oddRows = await settled(page, oddFiles.length + 1);
  for (const file of oddFiles) {
    const name = path.basename(file);
    const identified = JSON.parse(spawnSync(o.host, ['identify', '--json', file]).stdout.toString());
    const says = hostSays(file);
    const shown = await page.$eval(`#rows tr[data-name="${name}"]`, (r) => ({
      state: r.dataset.state, certainty: r.dataset.certainty, status: r.querySelector('.status').textContent,
      warnings: [...r.querySelectorAll('.warnings li')].map((li) => li.textContent),
    }));
    check(shown.certainty === identified.certainty, `${name}: ${identified.certainty}, as the host says`, JSON.stringify(shown));
    if (says.status === 0) {
      check(shown.state === 'converted', `${name}: converted, as by the host`, JSON.stringify(shown));
      check(JSON.stringify(shown.warnings) === JSON.stringify(says.lines), `${name}: the host's warnings`,
        `${JSON.stringify(shown.warnings)}\n  against ${JSON.stringify(says.lines)}`);
      await compareDownloads(page, name, file, [], '', ['text']);
    } else {
      check(shown.state === 'failed' && says.lines.includes(shown.status), `${name}: not converted, in the host's words`,
        `${JSON.stringify(shown)}\n  against ${JSON.stringify(says.lines)}`);
      check(await page.$$eval(`#rows tr[data-name="${name}"] [data-form]`, (es) => es.length) === 0, `${name}: no form to make`);
    }
  }
  check(oddRows.find((r) => r.name === path.basename(samples[0])).state === 'converted', 'a document after them still converts');
  check(/^not converted: not a Plumar document: looks like a Word 97/.test(
    await page.$eval('#rows tr[data-name="lettre.doc"] .status', (e) => e.textContent)), 'a Word 97 file is refused');
  // Converting it anyway is --kind.
  await page.select('#rows tr[data-name="lettre.doc"] select', '0');
  await settled(page, oddFiles.length + 1);
  const forcedSays = hostSays(path.join(made, 'lettre.doc'), ['--kind', 'v6']);
  const forced = await page.$eval('#rows tr[data-name="lettre.doc"]', (r) => ({
    certainty: r.dataset.certainty, state: r.dataset.state, status: r.querySelector('.status').textContent }));
  check(forced.certainty === 'forced' && (forcedSays.status === 0 ? forced.state === 'converted' : forcedSays.lines.includes(forced.status)),
    'a refused file converted as another kind: as --kind says', `${JSON.stringify(forced)} against ${JSON.stringify(forcedSays)}`);
  await checkDom(page, 'the page with documents not converted');

  // Two documents of one name in any case: the names -r -d gives their outputs.
  const out = path.join(o.work, 'twins');
  spawnSync(o.host, ['convert', '-q', '-r', '--to', 'text', '-d', out, ...twins]);
  const hostNames = fs.readdirSync(out).sort();
  await page.click('#clear');
  await (await page.$('#files')).uploadFile(...twins);
  await settled(page, 2);
  const twinNames = [];
  for (const i of [1, 2]) {
    await page.click(`#rows tr:nth-child(${i}) button[data-form="text"]`);
    await page.waitForFunction((n) => document.querySelector(`#rows tr:nth-child(${n}) a[data-form="text"]`), {}, i);
    twinNames.push(await page.$eval(`#rows tr:nth-child(${i}) a[data-form="text"]`, (a) => a.download));
  }
  check(hostNames.length === 2 && JSON.stringify(twinNames.sort()) === JSON.stringify(hostNames),
    'two documents of one name in any case download under the names -r -d gives them', `${twinNames} against ${hostNames}`);

  // The forms' options reach the writers, and are checked as the command
  // line checks them; a form made with other options is made again.
  await page.click('#clear');
  const v4 = samples.find((f) => /letter-v4/.test(f));
  const v4Name = path.basename(v4);
  await (await page.$('#files')).uploadFile(v4);
  await settled(page, 1);
  const optionCases = [
    { form: 'text', set: { layout: true, crlf: true }, host: ['--layout', '--crlf'] },
    { form: 'html', set: { 'html-lang': 'fr-CA' }, host: ['--html-lang', 'fr-CA'] },
    { form: 'rtf', set: { font: 'Courier New', page: 'letter' }, host: ['--font', 'Courier New', '--page', 'letter'] },
    { form: 'docx', set: { font: 'Courier New', page: 'letter' }, host: ['--font', 'Courier New', '--page', 'letter'] },
  ];
  const setOptions = (values) => page.evaluate((v) => {
    for (const c of document.querySelectorAll('#options [data-option]')) {
      const value = v[c.dataset.option];
      if (c.type === 'checkbox') c.checked = value === true;
      else c.value = value === undefined ? (c.tagName === 'SELECT' ? c.options[0].value : '') : value;
      c.dispatchEvent(new Event('change'));
    }
  }, values);
  for (const c of optionCases) {
    await setOptions({});
    await makeForm(page, v4Name, c.form); // with every option at its default
    await setOptions(c.set);
    check(await page.$(`#rows tr[data-name="${v4Name}"] button[data-form="${c.form}"]`) !== null,
      `${c.form}: made again once its options change`);
    await compareDownloads(page, v4Name, v4, c.host, ` with ${c.host.join(' ')}`, [c.form]);
  }
  await setOptions({ 'html-lang': 'fr_FR' });
  const refusedLang = await makeForm(page, v4Name, 'html');
  const hostRefusal = spawnSync(o.host, ['convert', '--to', 'html', '--html-lang', 'fr_FR', v4]).stderr.toString();
  const words = refusedLang.message ? refusedLang.message.replace(/^.*?html-lang/, '') : '';
  check(!refusedLang.href && words.length > 0 && hostRefusal.includes(`--html-lang${words}`),
    'a bad page language: refused in the command line\'s words', `${refusedLang.message} against ${hostRefusal}`);
  await setOptions({});

  // Another code page for every sample, and a kind chosen by hand.
  await page.click('#clear');
  await page.select('#code-page', '1252');
  await (await page.$('#files')).uploadFile(...samples);
  await settled(page, samples.length);
  for (const file of samples) {
    await compareDownloads(page, path.basename(file), file, ['--charset', '1252'], ' in code page 1252', ['raw', 'text']);
  }
  const v23 = samples.find((f) => f.endsWith('.bat'));
  const v23Name = path.basename(v23);
  await page.select(`#rows tr[data-name="${v23Name}"] select`, '4'); // as a container file
  await settled(page, samples.length);
  check((await page.$eval(`#rows tr[data-name="${v23Name}"]`, (r) => r.dataset.certainty)) === 'forced', `${v23Name}: the kind chosen by hand`);
  await compareDownloads(page, v23Name, v23, ['--kind', 'lig', '--charset', '1252'], ' as a container file', ['raw', 'html']);
  await page.close();

  // A larger document: its progress moves while the worker converts it and
  // makes its page, and the page keeps answering.
  page = await openPage();
  await page.evaluate(() => {
    window.seen = { values: new Set(), statuses: new Set(), answered: 0 };
    new MutationObserver(() => {
      const row = document.querySelector('#rows tr');
      if (!row) return;
      window.seen.values.add(row.querySelector('progress').value);
      window.seen.statuses.add(row.querySelector('.status').textContent);
    }).observe(document.querySelector('#rows'), { subtree: true, childList: true, characterData: true, attributes: true });
    const tick = () => {
      window.seen.answered++;
      if (!document.querySelector('#rows tr a[data-form="html"]')) setTimeout(tick, 10);
    };
    document.querySelector('#files').addEventListener('change', () => setTimeout(tick, 10), { once: true });
  });
  await (await page.$('#files')).uploadFile(large);
  await settled(page, 1);
  await compareDownloads(page, 'large-v6.doc', large, [], '', ['raw', 'html']);
  const seen = await page.evaluate(() => ({ values: [...window.seen.values], statuses: [...window.seen.statuses], answered: window.seen.answered }));
  check(seen.values.some((v) => v > 0 && v < 100), 'a larger document: its progress shows between 0 and 100', JSON.stringify(seen.values));
  check(seen.statuses.includes('Converting…') && seen.statuses.includes('Making its html…'), 'a larger document: its status names each step',
    JSON.stringify(seen.statuses));
  check(seen.answered > 1, 'the page runs its own tasks while the worker converts', String(seen.answered));
  await page.close();

  // ?open= with a file served beside the page, one that is not there, one
  // on another site, one with a '%' in its name, and one whose escape is no
  // character.
  const besideName = path.basename(samples[0]);
  fs.copyFileSync(samples[0], path.join(served, '100%.doc'));
  page = await openPage(`?open=${encodeURIComponent(besideName)}&open=missing.doc&open=${encodeURIComponent('http://example.invalid/a.doc')}`
    + '&open=100%25.doc&open=bad%25E9.doc');
  const opened = await settled(page, 5);
  check(opened.find((r) => r.name === besideName)?.state === 'converted', `?open=${besideName}: converted`);
  await compareDownloads(page, besideName, samples[0], [], ' by ?open=', ['raw']);
  check(/404/.test(await rowText(page, 'missing.doc')), '?open=missing.doc: the server\'s answer in words', await rowText(page, 'missing.doc'));
  check(/only a file served beside this page/.test(await rowText(page, 'http://example.invalid/a.doc')),
    '?open= of another site is refused');
  check(opened.find((r) => r.name === '100%.doc')?.state === 'converted', '?open=100%25.doc: 100%.doc converted',
    JSON.stringify(opened));
  check(/Not opened: the server answered 400/.test(await rowText(page, 'bad%E9.doc').catch(() => 'no row')),
    '?open=bad%25E9.doc: a row, with the server\'s answer', JSON.stringify(opened));
  await page.close();

  // Opened as a file, where no worker starts: a message says what to do.
  page = await browser.newPage();
  page.on('pageerror', (e) => errors.push(`page error (file:): ${e.message}`));
  await page.goto(`file://${path.resolve(served, 'index.html')}`);
  await page.waitForFunction(() => document.body.dataset.ready, { timeout: 30000 });
  check(/web server/.test(await page.$eval('#announce', (e) => e.textContent)), 'opened as a file: it says to serve it');
  await page.close();

  check(errors.length === 0, 'no error on the pages', errors.join('\n  '));
  check(refused.length === 0, 'the Content-Security-Policy refuses nothing the pages need', refused.join('\n  '));
} catch (e) {
  check(false, 'the test ran to its end', e.stack);
} finally {
  clearTimeout(limit);
  await browser.close();
  await server.close();
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
