// The pictures of the README and docs/web-page.md, as Chromium shows them.
//
//   node screenshot.mjs PAGE.html OUT.png
//       an HTML page, opened as a file (scripts/screenshot-sample);
//   node screenshot.mjs --web SITE SAMPLES OUT.png
//       the web page built in SITE, served on 127.0.0.1, with every document
//       of SAMPLES opened at once and the version 6 report shown
//       (docs/web-page.png).
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { copySite, serve, settled } from "../../web/test/site.mjs";
import { launch, requireAll } from "./harness.mjs";

const argv = process.argv.slice(2);
const web = argv[0] === "--web";
if (argv.length !== (web ? 4 : 2)) {
  console.error("usage: node screenshot.mjs PAGE.html OUT.png\n       node screenshot.mjs --web SITE SAMPLES OUT.png");
  process.exit(2);
}
const out = argv[argv.length - 1];
await requireAll("screenshot", "chromium", "puppeteer-core");

// The web page with the samples open, from a copy of the site; `cleanups`
// get what removes the copy and stops its server.
async function openWebPage(tab, site, samplesFolder, cleanups) {
  const work = fs.mkdtempSync(path.join(fs.realpathSync("/tmp"), "plumar-screenshot-"));
  cleanups.push(() => fs.rmSync(work, { recursive: true, force: true }));
  copySite(site, work);
  const server = await serve(work);
  cleanups.push(() => server.close());
  const samples = fs.readdirSync(samplesFolder).filter((f) => /\.(doc|bat|lig)$/i.test(f)).sort()
    .map((f) => path.join(samplesFolder, f));
  await tab.setViewport({ width: 1200, height: 900 });
  await tab.goto(`${server.url}index.html`);
  await tab.waitForFunction(() => document.body.dataset.ready === "true");
  await (await tab.$("#files")).uploadFile(...samples);
  await settled(tab, samples.length);
  await tab.click('#rows tr[data-name="report-v6.doc"] button.read');
  await tab.waitForFunction(() => document.querySelector("#page").getAttribute("src")?.startsWith("blob:"));
  // A frame below the window is not painted into a screenshot of the whole
  // page: it is brought into view first, and laid out.
  await tab.evaluate(() => document.querySelector("#page").scrollIntoView());
  await new Promise((r) => setTimeout(r, 500));
}

const browser = await launch();
const cleanups = [];
try {
  const tab = await browser.newPage();
  if (web) {
    await openWebPage(tab, argv[1], argv[2], cleanups);
  } else {
    await tab.setViewport({ width: 720, height: 200 });
    await tab.goto(pathToFileURL(path.resolve(argv[0])).href, { waitUntil: "load" });
  }
  await tab.evaluate(() => document.fonts.ready);
  await tab.screenshot({ path: out, fullPage: true });
  console.log(`screenshot: ${out}`);
} finally {
  await browser.close();
  for (const cleanup of cleanups.reverse()) await cleanup();
}
