// HTML pages by html-validate's recommended rules (.htmlvalidate.json).
//
//   node validate.mjs PAGE.html|FOLDER...    a folder: every .html file in it
//
// Each message is a line (FILE:LINE:COLUMN: RULE: MESSAGE); any error, or
// no page at all, fails. Exit 77 (skipped) without html-validate.
import fs from "node:fs";
import path from "node:path";

import { htmlValidator, skipWithout } from "./harness.mjs";

await skipWithout("html-validate");
const pages = process.argv.slice(2).flatMap((given) =>
  fs.statSync(given).isDirectory()
    ? fs.readdirSync(given).filter((f) => f.endsWith(".html")).sort().map((f) => path.join(given, f))
    : [given]);
const validator = await htmlValidator();
let failed = 0;
for (const page of pages) {
  const report = await validator.validateString(fs.readFileSync(page, "utf8"), page);
  for (const m of report.results.flatMap((r) => r.messages)) console.log(`${page}:${m.line}:${m.column}: ${m.ruleId}: ${m.message}`);
  if (!report.valid) failed++;
}
console.log(`${pages.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 && pages.length > 0 ? 0 : 1);
