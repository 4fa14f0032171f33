// The one way the project's scripts reach a browser: the page tests and
// html-validate here, the web page's tests and benchmark (web/test/) and the
// screenshots all start Chromium and load the npm packages of this folder
// through it.
//
// Chromium is Debian's, the `chromium` found on PATH (PLUMAR_CHROMIUM names
// another), driven by puppeteer-core; nothing downloads a browser. The npm
// packages are this folder's (npm ci here; ./run-tests does it), and are
// resolved from this file, wherever the script that imports it stands.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const SKIPPED = 77; // CTest's SKIP_RETURN_CODE for the browser tests

const here = path.dirname(fileURLToPath(import.meta.url));

// The flags a headless run needs on a build machine with no display, no GPU
// and no network of its own: nothing runs in the background, nothing is
// fetched or updated, nothing of the user's profile is read.
const FLAGS = [
  "--headless",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--disable-quic",
];

// The first executable `name` on PATH, or null.
function onPath(name) {
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    if (!folder) continue;
    const file = path.join(folder, name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      if (fs.statSync(file).isFile()) return file;
    } catch {
      // not there: the next folder
    }
  }
  return null;
}

// The browser that launch() starts, or null when there is none.
export function chromiumPath() {
  return process.env.PLUMAR_CHROMIUM || onPath("chromium");
}

async function loads(name) {
  try {
    await import(name);
    return true;
  } catch {
    return false;
  }
}

// What is missing of `needs` ("chromium", "puppeteer-core", "html-validate",
// "pdfinfo"), in words, or null when nothing is.
export async function missing(...needs) {
  const absent = [];
  const packages = [];
  for (const need of needs) {
    if (need === "chromium") {
      const chromium = chromiumPath();
      if (!chromium) absent.push("chromium on PATH (Debian: chromium; ./run-tests as root installs it)");
      else if (!fs.existsSync(chromium)) absent.push(`chromium at ${chromium} (PLUMAR_CHROMIUM)`);
    } else if (need === "pdfinfo") {
      if (!onPath("pdfinfo")) absent.push("pdfinfo (Debian: poppler-utils)");
    } else if (!(await loads(need))) {
      packages.push(need);
    }
  }
  if (packages.length > 0) absent.push(`${packages.join(" and ")} (npm ci in tests/browser; ./run-tests does)`);
  return absent.length === 0 ? null : absent.join(", ");
}

// For a test: reports it skipped, and ends it, when something it needs is
// missing.
export async function skipWithout(...needs) {
  const absent = await missing(...needs);
  if (absent) {
    console.log(`skipped: missing: ${absent}`);
    process.exit(SKIPPED);
  }
}

// For a script a user runs: ends it with a message when something it needs
// is missing.
export async function requireAll(caller, ...needs) {
  const absent = await missing(...needs);
  if (absent) {
    console.error(`${caller}: missing: ${absent}`);
    process.exit(1);
  }
}

// Starts Chromium headless in a new empty profile, which its close()
// removes; `args` are the caller's flags beside the machine's.
export async function launch(args = []) {
  const { default: puppeteer } = await import("puppeteer-core");
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "plumar-chromium-"));
  const flags = [...FLAGS, `--user-data-dir=${profile}`, ...args];
  if (process.getuid?.() === 0) flags.push("--no-sandbox"); // Chromium's sandbox does not start as root
  const removeProfile = () => fs.rmSync(profile, { recursive: true, force: true });
  let browser;
  try {
    browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args: flags, protocolTimeout: 600000 });
  } catch (e) {
    removeProfile();
    throw e;
  }
  process.once("exit", removeProfile); // a script that ends without closing it
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try {
      await close();
    } finally {
      removeProfile();
    }
  };
  return browser;
}

// A validator by html-validate's recommended rules (.htmlvalidate.json
// here), with `rules` over them.
export async function htmlValidator(rules = {}) {
  const { HtmlValidate } = await import("html-validate");
  const config = JSON.parse(fs.readFileSync(path.join(here, ".htmlvalidate.json"), "utf8"));
  return new HtmlValidate({ ...config, rules: { ...config.rules, ...rules } });
}
