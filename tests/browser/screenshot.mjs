// A picture of an HTML page as Chromium shows it.
//
//   node screenshot.mjs PAGE.html OUT.png   (PLUMAR_CHROMIUM: the browser; default /usr/bin/chromium)
import path from "node:path";
import { pathToFileURL } from "node:url";

import puppeteer from "puppeteer-core";

const [page, out] = process.argv.slice(2);
if (!page || !out) {
  console.error("usage: node screenshot.mjs PAGE.html OUT.png");
  process.exit(2);
}
const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync"];
if (process.getuid?.() === 0) args.push("--no-sandbox"); // Chromium will not start as root without it
const browser = await puppeteer.launch({
  executablePath: process.env.PLUMAR_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args,
});
try {
  const tab = await browser.newPage();
  await tab.setViewport({ width: 720, height: 200 });
  await tab.goto(pathToFileURL(path.resolve(page)).href, { waitUntil: "load" });
  await tab.evaluate(() => document.fonts.ready);
  await tab.screenshot({ path: out, fullPage: true });
} finally {
  await browser.close();
}
