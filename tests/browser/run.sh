#!/bin/sh
# Runs one of the browser tests on a folder of pages, or reports it skipped
# (exit status 77, which CTest counts as skipped) with what is missing.
#
#   run.sh validate PAGES   html-validate's recommended rules on every page
#   run.sh browser PAGES    every page in Chromium: columns, styles, printing
#
# It needs Node.js, the npm packages of package.json installed here (npm ci;
# ./run-tests does it), and for the browser, Chromium (Debian: chromium, or
# PLUMAR_CHROMIUM naming another) and pdfinfo (Debian: poppler-utils).
set -u
here=$(cd "$(dirname "$0")" && pwd)
what=$1
pages=$2
missing=""
command -v node >/dev/null 2>&1 || missing="$missing node (Debian: nodejs)"
[ -f "$here/node_modules/html-validate/package.json" ] ||
    missing="$missing html-validate (npm ci in tests/browser)"
if [ "$what" = browser ]; then
    chromium=${PLUMAR_CHROMIUM:-$(command -v chromium || echo /usr/bin/chromium)}
    [ -x "$chromium" ] || missing="$missing chromium (Debian: chromium)"
    command -v pdfinfo >/dev/null 2>&1 || missing="$missing pdfinfo (Debian: poppler-utils)"
    [ -f "$here/node_modules/puppeteer-core/package.json" ] ||
        missing="$missing puppeteer-core (npm ci in tests/browser)"
fi
if [ -n "$missing" ]; then
    echo "skipped: missing:$missing"
    exit 77
fi
case "$what" in
validate)
    cd "$here" && exec node node_modules/html-validate/bin/html-validate.mjs --config .htmlvalidate.json \
        "$pages"/*.html ;;
browser)
    PLUMAR_CHROMIUM=$chromium exec node "$here/check_pages.mjs" "$pages" ;;
*)
    echo "run.sh: validate or browser" >&2
    exit 2 ;;
esac
