// validate_test.mjs - a page by html-validate's recommended rules
// (htmlvalidate.json beside this file). Exit 77 (skipped) without
// html-validate (npm ci in web/test).
//   node validate_test.mjs web/index.html
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

let HtmlValidate;
try {
  ({ HtmlValidate } = await import('html-validate'));
} catch (e) {
  console.log('skipped: no html-validate (run npm ci in web/test; ./run-tests does)');
  process.exit(77);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const config = JSON.parse(fs.readFileSync(path.join(here, 'htmlvalidate.json'), 'utf8'));
const validator = new HtmlValidate(config);
let failed = 0;
for (const file of process.argv.slice(2)) {
  const report = await validator.validateString(fs.readFileSync(file, 'utf8'), file);
  for (const m of report.results.flatMap((r) => r.messages)) console.log(`${file}:${m.line}:${m.column}: ${m.ruleId}: ${m.message}`);
  if (!report.valid) failed++;
}
const count = process.argv.length - 2;
console.log(`${count - failed} passed, ${failed} failed`);
process.exit(failed === 0 && count > 0 ? 0 : 1);
