// The HTML writer's pages as Chromium lays them out and prints them.
//
//   node check_pages.mjs PAGES     (Chromium through harness.mjs; exit 77, skipped, when it is missing)
//
// For each page of the table below, every page of PAGES being in it:
//   - columns: the left edge of a text (the text after a tab, a continuation
//     line) is at its column times the width of a character;
//   - centred: a line's text is centred between its margins;
//   - oneLine: a line that the document broke itself stays one line, longer
//     than its right margin though it is; wraps: a paragraph without line
//     ends is wrapped, within its right margin;
//   - styles: bold, italic, underline, superscript, subscript, sizes and the
//     rest have the computed styles they should;
//   - pages: printed to PDF, the page has one page more than page breaks
//     (pdfinfo counts them), and each page break is a rule on screen and
//     nothing in print.
// And on every page: no inline element starts or ends with a space (the
// spaces beside an attribute stand outside it), and superscript and
// subscript keep a column's width per character.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { launch, skipWithout } from "./harness.mjs";

const bold = { fontWeight: "700" };
const italic = { fontStyle: "italic" };
const underline = { underline: true };
const size = (points) => ({ points });

// needle: the first text node that holds it (with exact, the one that is
// it); the column is that of its first character.
const PAGES = {
  "report-v6": {
    columns: [["Annual report", 0], ["The ", 0], ["Accounts", 0]],
    wraps: [["Receipts", 65], [" times this year", 65]],
    styles: [
      ["Annual report", { ...bold, ...size(14) }],
      ["Plumar", italic],
      ["twelve", underline],
      ["%", { verticalAlign: "super", exact: true }],
      ["2", { verticalAlign: "sub", exact: true }],
      ["write it down", { textTransform: "uppercase" }],
      ["small capitals", { fontVariantCaps: "small-caps" }],
      ["relief", { shadowed: true, exact: true }],
      ["shadow", { shadowed: true, exact: true }],
      ["Figures rounded", size(10)],
      ["Receipts", size(12)],
    ],
    pages: 2,
  },
  "memo-v5": {
    columns: [["Memo", 0], ["Please", 0]],
    styles: [["Memo", bold], ["whole", italic], ["weekly", underline], ["next", { ...bold, ...italic }], ["Printed on", size(8)]],
    pages: 1,
  },
  "letter-v4": {
    columns: [["1. Accounts", 11], ["2. The new", 6], ["3. Any", 6], ["Dear", 0], ["Yours", 0], ["Tuesday", 0]],
    oneLine: [["Thank you", "held on"]],
    centred: [["Plumar Users", "Club", 0, 65], ["12, rue", "Lyon", 0, 65], ["J. Dupont", ", secretary", 0, 65]],
    styles: [["Plumar Users", bold], ["Mrs Martin", underline], ["minutes", italic], ["2", { verticalAlign: "super", exact: true }]],
    pages: 1,
  },
  "notes-v23": {
    columns: [
      ["Anne Leroy", 10], ["Bruno Petit", 30], ["Macros", 10], ["Printers", 20],
      ["macro is stored", 5], ["come out wrong", 5],
      ["Lyon", 5], ["04 78", 10], ["Grenoble", 10], ["04 76", 20],
    ],
    styles: [["Notes from", bold], ["Bruno Petit", underline]],
    pages: 2,
  },
  "chapters-v23": {
    columns: [["The first point", 8], ["starts under the text", 8], [" point, on one line", 18], ["container", 12], ["ruler", 24], ["margin", 30]],
    styles: [["Chapter one", bold], ["second", { ...underline, exact: true }]],
    pages: 2,
  },
  // Built from pages/*.txt.
  "tab-table": {
    columns: [
      ["Qty", 14], ["Price", 22], ["Total", 34],
      ["500", 14], ["12.50", 22], ["6.25", 34],
      ["20", 14], ["8.00", 22], ["16.00", 34],
    ],
    pages: 1,
  },
  "v4-tabs": {
    columns: [["1. Accounts", 11], ["2. Budget", 6], ["[x]", 11]],
    pages: 1,
  },
  hanging: {
    columns: [["The first point", 6], ["starts under the text", 6], ["a)", 4], ["Second level", 8], ["stands under its text", 8]],
    pages: 1,
  },
  nested: {
    columns: [["Mrs", 5]],
    styles: [
      ["Mrs", underline],
      ["Martin", { ...bold, ...underline }],
      ["the ", italic],
      ["minutes", { ...bold, ...italic }],
      [" enclosed", { fontWeight: "400", fontStyle: "normal", underline: false }],
      ["2", { verticalAlign: "super", exact: true }],
      ["3", { verticalAlign: "sub", exact: true }],
    ],
    pages: 1,
  },
  "page-breaks": { columns: [["and the fifth", 0]], pages: 5 },
  sizes: {
    styles: [["Eight", size(8)], ["ten", size(10)], ["twelve", size(12)], ["fourteen", size(14)], ["twenty-four", size(24)]],
    pages: 1,
  },
  centred: {
    centred: [["Centred", "Centred", 0, 65], ["A longer", "characters", 0, 65]],
    columns: [["Left.", 0]],
    pages: 1,
  },
};

// Runs in the page: what the checks need, measured.
function measure(page) {
  const body = document.body;
  const probe = document.createElement("p");
  probe.textContent = "0".repeat(100);
  body.appendChild(probe);
  const probeRange = document.createRange();
  probeRange.selectNodeContents(probe.firstChild);
  const charWidth = probeRange.getBoundingClientRect().width / 100;
  body.removeChild(probe);
  const origin = body.getBoundingClientRect().left + parseFloat(getComputedStyle(body).paddingLeft);

  const texts = [];
  const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n);
  const find = (needle, exact) => {
    for (const node of texts) {
      const at = exact ? (node.data === needle ? 0 : -1) : node.data.indexOf(needle);
      if (at >= 0) return { node, at };
    }
    return null;
  };
  const rectOf = (node, from, to) => {
    const r = document.createRange();
    r.setStart(node, from);
    r.setEnd(node, to);
    return r.getBoundingClientRect();
  };

  const columns = (page.columns || []).map(([needle, column]) => {
    const f = find(needle, false);
    if (!f) return { needle, column, missing: true };
    return { needle, column, at: (rectOf(f.node, f.at, f.at + 1).left - origin) / charWidth };
  });

  const centred = (page.centred || []).map(([first, last, left, right]) => {
    const a = find(first, false), b = find(last, false);
    if (!a || !b) return { first, missing: true };
    const start = rectOf(a.node, a.at, a.at + 1).left;
    const end = rectOf(b.node, b.at + last.length - 1, b.at + last.length).right;
    return { first, wanted: (left + right) / 2, at: ((start + end) / 2 - origin) / charWidth };
  });

  const oneLine = (page.oneLine || []).map(([first, last]) => {
    const a = find(first, false), b = find(last, false);
    if (!a || !b) return { first, missing: true };
    const top = rectOf(a.node, a.at, a.at + 1).top;
    return { first, last, apart: Math.abs(rectOf(b.node, b.at + last.length - 1, b.at + last.length).top - top) };
  });

  const wraps = (page.wraps || []).map(([needle, right]) => {
    const f = find(needle, false);
    if (!f) return { needle, missing: true };
    const block = f.node.parentElement.closest("p");
    const r = document.createRange();
    r.selectNodeContents(block);
    const lines = [...r.getClientRects()].map((q) => Math.round(q.top));
    return { needle, right, reaches: (block.getBoundingClientRect().right - origin) / charWidth, lines: new Set(lines).size };
  });

  const styles = (page.styles || []).map(([needle, want]) => {
    const f = find(needle, want.exact);
    if (!f) return { needle, missing: true };
    const element = f.node.parentElement;
    const cs = getComputedStyle(element);
    const chain = [];
    for (let e = element; e && e !== body; e = e.parentElement) chain.push(getComputedStyle(e));
    return {
      needle,
      want,
      fontWeight: cs.fontWeight,
      fontStyle: cs.fontStyle,
      textTransform: cs.textTransform,
      fontVariantCaps: cs.fontVariantCaps,
      points: (parseFloat(cs.fontSize) * 3) / 4,
      underline: chain.some((s) => s.textDecorationLine.includes("underline")),
      verticalAlign: chain.map((s) => s.verticalAlign).find((v) => v !== "baseline") || "baseline",
      shadowed: cs.textShadow !== "none",
    };
  });

  // Every page: spaces stand outside the inline elements; a superscript or
  // subscript character is a column wide.
  const inline = [];
  for (const e of body.querySelectorAll("p *:not(br)")) {
    const t = e.textContent;
    if (t.startsWith(" ") || t.endsWith(" ")) inline.push(`<${e.localName}> holds "${t}"`);
  }
  const narrow = [];
  for (const e of body.querySelectorAll("sup, sub")) {
    const r = document.createRange();
    r.selectNodeContents(e);
    const width = r.getBoundingClientRect().width;
    const chars = [...e.textContent].length;
    if (Math.abs(width - chars * charWidth) > 0.5) narrow.push(`<${e.localName}>${e.textContent}: ${width}px for ${chars}`);
  }
  const breaks = [...body.querySelectorAll(".page-break")].map((e) => {
    const s = getComputedStyle(e);
    return { border: s.borderTopStyle, width: parseFloat(s.borderTopWidth), height: e.getBoundingClientRect().height };
  });
  return { charWidth, columns, centred, oneLine, wraps, styles, inline, narrow, breaks };
}

function compare(name, page, m, faults) {
  const fault = (text) => faults.push(`${name}: ${text}`);
  if (!(m.charWidth > 4)) fault(`a character is ${m.charWidth}px wide`);
  for (const c of m.columns) {
    if (c.missing) fault(`no text "${c.needle}"`);
    else if (Math.abs(c.at - c.column) > 0.05) fault(`"${c.needle}" at column ${c.at.toFixed(3)}, not ${c.column}`);
  }
  for (const c of m.centred) {
    if (c.missing) fault(`no text "${c.first}"`);
    else if (Math.abs(c.at - c.wanted) > 0.05) fault(`"${c.first}" centred on column ${c.at.toFixed(3)}, not ${c.wanted}`);
  }
  for (const o of m.oneLine) {
    if (o.missing) fault(`no text "${o.first}"`);
    else if (o.apart > 1) fault(`"${o.first}" ... "${o.last}" is not one line`);
  }
  for (const w of m.wraps) {
    if (w.missing) fault(`no text "${w.needle}"`);
    else if (w.lines < 2 || w.reaches > w.right + 0.05) {
      fault(`"${w.needle}": ${w.lines} lines reaching column ${w.reaches.toFixed(3)}, not wrapped within ${w.right}`);
    }
  }
  for (const s of m.styles) {
    if (s.missing) {
      fault(`no text "${s.needle}"`);
      continue;
    }
    for (const [key, value] of Object.entries(s.want)) {
      if (key === "exact") continue;
      const got = s[key];
      const same = typeof value === "number" ? Math.abs(got - value) < 0.01 : got === value;
      if (!same) fault(`"${s.needle}": ${key} is ${got}, not ${value}`);
    }
  }
  for (const i of m.inline) fault(`a space inside an element: ${i}`);
  for (const n of m.narrow) fault(`not a column a character: ${n}`);
  if (m.breaks.length !== page.pages - 1) fault(`${m.breaks.length} page breaks, not ${page.pages - 1}`);
  for (const b of m.breaks) {
    if (b.border !== "dashed" || !(b.width > 0)) fault(`a page break shows no rule on screen (${b.border})`);
  }
}

function pdfPages(file) {
  const info = execFileSync("pdfinfo", [file], { encoding: "utf8" });
  const found = /^Pages:\s+(\d+)/m.exec(info);
  return found ? Number(found[1]) : -1;
}

async function main() {
  const folder = process.argv[2];
  if (!folder) {
    console.error("usage: node check_pages.mjs PAGES");
    return 2;
  }
  await skipWithout("chromium", "puppeteer-core", "pdfinfo");
  const pages = readdirSync(folder).filter((f) => f.endsWith(".html")).sort();
  const names = pages.map((f) => f.slice(0, -5));
  const unlisted = names.filter((n) => !(n in PAGES));
  const absent = Object.keys(PAGES).filter((n) => !names.includes(n));
  const faults = [];
  for (const n of unlisted) faults.push(`${n}: a page the table of checks does not list`);
  for (const n of absent) faults.push(`${n}: no such page in ${folder}`);

  // Glyphs at their fractional widths, so that columns are measured exactly.
  const browser = await launch(["--font-render-hinting=none"]);
  const scratch = mkdtempSync(path.join(tmpdir(), "plumar-pdf-"));
  let passed = 0;
  try {
    const tab = await browser.newPage();
    await tab.setViewport({ width: 1280, height: 900 });
    for (const name of names.filter((n) => n in PAGES)) {
      const page = PAGES[name];
      const before = faults.length;
      await tab.emulateMediaType("screen");
      await tab.goto(pathToFileURL(path.join(folder, `${name}.html`)).href, { waitUntil: "load" });
      await tab.evaluate(() => document.fonts.ready);
      compare(name, page, await tab.evaluate(measure, page), faults);

      await tab.emulateMediaType("print");
      const printed = await tab.evaluate(() =>
        [...document.querySelectorAll(".page-break")].map((e) => getComputedStyle(e).borderTopStyle));
      if (printed.some((b) => b !== "none")) faults.push(`${name}: a page break shows a rule in print`);
      const pdf = path.join(scratch, `${name}.pdf`);
      await tab.pdf({ path: pdf, format: "A4", preferCSSPageSize: true });
      const count = pdfPages(pdf);
      if (count !== page.pages) faults.push(`${name}: printed on ${count} pages, not ${page.pages}`);

      if (faults.length === before) passed++;
      console.log(`${faults.length === before ? "ok  " : "FAIL"} ${name}`);
    }
  } finally {
    await browser.close();
    rmSync(scratch, { recursive: true, force: true });
  }
  for (const f of faults) console.log(f);
  const failed = names.length + absent.length - passed;
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

process.exitCode = await main();
