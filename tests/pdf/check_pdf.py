#!/usr/bin/env python3
"""The PDF form read back by readers that are not ours.

    check_pdf.py PLUMAR PLUMAR_WRITE SAMPLES WORK VERSION

Every bundled sample and the documents made here (a page longer than the
sheet, page breaks at both ends, the formatting of every attribute) are
converted with --to pdf, and each PDF is read by poppler (pdfinfo, pdffonts,
pdftotext, pdftoppm), qpdf and pdfminer:

  - pages: one more than the text's form feeds, or, for the long page, as
    many sheets as its lines take; A4, or Letter with --page letter;
  - every font embedded, as a subset;
  - the text, line for line, that of --to text --layout (spaces aside; a
    line that would leave the sheet may go on on the next line of the page),
    and no character off the sheet;
  - qpdf --check finds nothing, and pdftoppm renders every page;
  - the title is the file's name, the creator the program, the date
    SOURCE_DATE_EPOCH's, and two conversions give the same bytes;
  - bold, italic, underline, sizes, raised and lowered text, shadow and
    relief where the document has them, from the fonts and the drawing;
  - a program without its PDF library says so, with status 3.

Without a tool it says which is missing and exits 77 (skipped).
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import layout_lines  # noqa: E402

SKIP = 77
EPOCH = "1700000000"  # 2023-11-14 22:13:20 UTC

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def run(args, env=None, check=True):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    if check and r.returncode != 0:
        raise RuntimeError("%s: status %d\n%s" % (" ".join(args), r.returncode, r.stderr.decode(errors="replace")))
    return r


def missing_tools():
    missing = [t for t in ("pdfinfo", "pdffonts", "pdftotext", "pdftoppm") if shutil.which(t) is None]
    lacking = []
    if missing:
        lacking.append(", ".join(missing) + " (Debian: poppler-utils)")
    if shutil.which("qpdf") is None:
        lacking.append("qpdf (Debian: qpdf)")
    try:
        import pdfminer.high_level  # noqa: F401
    except ImportError:
        lacking.append("pdfminer for %s (Debian: python3-pdfminer)" % sys.executable)
    return lacking


def pdfinfo(path):
    out = run(["pdfinfo", path]).stdout.decode()
    return dict((k.strip(), v.strip()) for k, v in (l.split(":", 1) for l in out.splitlines() if ":" in l))


def squeezed(line):
    """A line with its spaces left out, in capitals: upper case and small
    capitals are drawn as capitals."""
    return re.sub(r"\s+", "", line).upper()


def check_lines(name, text, pdf_text):
    """Each non-blank line of the text is one line of the PDF's text or, when
    it was wrapped, the next few joined, in the same order."""
    got = [squeezed(l) for l in pdf_text.replace("\f", "\n").splitlines() if l.strip()]
    wrong = layout_lines.first_difference(text, got, squeezed, lambda line: True, "")
    if wrong is None:
        return
    _, line, at = wrong
    if line is not None:
        fail("%s: the line %r is not in the PDF where it belongs (found %r)" % (name, line, got[at] if at < len(got) else None))
    else:
        fail("%s: the PDF has more lines than the text: %r" % (name, got[at:]))


def check_pdf(plumar, source, work, version, env, page="a4", expected_pages=None):
    name = os.path.basename(source)
    pdf = os.path.join(work, name + "." + page + ".pdf")
    again = pdf + ".again"
    extra = [] if page == "a4" else ["--page", page]
    run([plumar, "convert", "--to", "pdf"] + extra + [source, "-o", pdf, "--force"], env=env)
    run([plumar, "convert", "--to", "pdf"] + extra + [source, "-o", again, "--force"], env=env)
    with open(pdf, "rb") as a, open(again, "rb") as b:
        if a.read() != b.read():
            fail("%s: two conversions give different bytes" % name)
    text = run([plumar, "convert", "--to", "text", "--layout", source]).stdout.decode()

    info = pdfinfo(pdf)
    pages = int(info.get("Pages", "0"))
    want_pages = expected_pages if expected_pages is not None else text.count("\f") + 1
    if pages != want_pages:
        fail("%s: %d pages, not %d" % (name, pages, want_pages))
    size = {"a4": "595.3 x 841.9 pts (A4)", "letter": "612 x 792 pts (letter)"}[page]
    if info.get("Page size") != size:
        fail("%s: page size %r, not %r" % (name, info.get("Page size"), size))
    if info.get("Title") != name or info.get("Creator") != "plumar " + version:
        fail("%s: title %r, creator %r" % (name, info.get("Title"), info.get("Creator")))
    if "2023" not in info.get("CreationDate", "") or "Nov 14" not in info.get("CreationDate", ""):
        fail("%s: creation date %r, not SOURCE_DATE_EPOCH's" % (name, info.get("CreationDate")))

    fonts = run(["pdffonts", pdf]).stdout.decode().splitlines()[2:]
    if not fonts:
        fail("%s: no fonts" % name)
    for f in fonts:
        fields = f.split()
        # name type... emb sub uni object ID: emb and sub stand fifth and fourth from the end
        if fields[-5:-3] != ["yes", "yes"] or not re.match(r"^[A-Z]{6}\+", fields[0]):
            fail("%s: a font not embedded as a subset: %s" % (name, f))

    check_lines(name, text, run(["pdftotext", "-layout", pdf, "-"]).stdout.decode())

    r = run(["qpdf", "--check", pdf], check=False)
    if r.returncode != 0:
        fail("%s: qpdf --check: %s" % (name, r.stdout.decode() + r.stderr.decode()))
    png = os.path.join(work, name + "." + page)
    run(["pdftoppm", "-r", "20", "-png", pdf, png])
    rendered = [f for f in os.listdir(work) if f.startswith(name + "." + page + "-") and f.endswith(".png")]
    if len(rendered) != pages:
        fail("%s: pdftoppm rendered %d pages of %d" % (name, len(rendered), pages))

    width = float(size.split()[0])
    for layout in pages_of(pdf):
        for c in chars_of(layout):
            if c.x1 > width - 72 / 2.54 + 0.5 or c.x0 < 0:
                fail("%s: %r stands off the sheet, at %.1f to %.1f" % (name, c.get_text(), c.x0, c.x1))
                return pdf
    return pdf


def pages_of(pdf):
    from pdfminer.high_level import extract_pages
    return list(extract_pages(pdf))


def chars_of(item):
    from pdfminer.layout import LTChar
    if isinstance(item, LTChar):
        yield item
    elif hasattr(item, "__iter__"):
        for x in item:
            yield from chars_of(x)


def shapes_of(item):
    from pdfminer.layout import LTCurve
    if isinstance(item, LTCurve):  # lines and rectangles too
        yield item
    elif hasattr(item, "__iter__") and not hasattr(item, "get_text"):
        for x in item:
            yield from shapes_of(x)


def check_formatting(pdf):
    """The words of the formatting document, each with what the document gave it."""
    page = pages_of(pdf)[0]
    chars = list(chars_of(page))
    text = "".join(c.get_text() for c in chars)
    shapes = list(shapes_of(page))

    def word(w, nth=0):
        at = -1
        for _ in range(nth + 1):
            at = text.find(w, at + 1)
        if at < 0:
            fail("formatting: no %r in %r" % (w, text))
            return None
        return chars[at:at + len(w)]

    def fonts(cs):
        return {c.fontname.split("+")[-1] for c in cs}

    def shapes_over(cs, below_only=False):
        x0, x1 = min(c.x0 for c in cs), max(c.x1 for c in cs)
        y0, y1 = min(c.y0 for c in cs), max(c.y1 for c in cs)
        found = []
        for s in shapes:
            if s.x1 < x0 + 1 or s.x0 > x1 - 1:
                continue
            if below_only and not (s.height < 2 and y0 - 1 <= s.y0 <= y0 + 0.25 * (y1 - y0)):
                continue
            if not below_only and (s.y1 < y0 or s.y0 > y1):
                continue
            found.append(s)
        return found

    plain, bold, italic, under = word("plain"), word("bold"), word("italic"), word("under")
    big, upper, small = word("big"), word("UPPER"), word("SMALL")
    relief, shadow = word("relief"), word("shadow")
    if None in (plain, bold, italic, under, big, upper, small, relief, shadow):
        return
    cases = [
        ("plain", plain, lambda f: not any("Bold" in n or "Oblique" in n or "Italic" in n for n in f)),
        ("bold", bold, lambda f: all("Bold" in n for n in f)),
        ("italic", italic, lambda f: all("Oblique" in n or "Italic" in n for n in f)),
    ]
    for label, cs, ok in cases:
        if not ok(fonts(cs)):
            fail("formatting: %s in %s" % (label, fonts(cs)))
    size = plain[0].size
    if abs(big[0].size / size - 18 / 12) > 0.02:
        fail("formatting: big at %.2f of the plain size, not 1.5" % (big[0].size / size))
    mc, h2o = word("mc2"), word("H2O")
    if mc and h2o:
        sup, sub = mc[2], h2o[1]
        if not (sup.size < 0.8 * size and sup.y0 > mc[1].y0 + 0.2 * size):
            fail("formatting: the superscript 2 is not smaller and raised (%.1f at %.1f)" % (sup.size, sup.y0))
        if not (sub.size < 0.8 * size and sub.y0 < h2o[0].y0 - 0.05 * size):
            fail("formatting: the subscript 2 is not smaller and lowered (%.1f at %.1f)" % (sub.size, sub.y0))
    if not shapes_over(under, below_only=True):
        fail("formatting: no line under 'under'")
    for label, cs in (("plain", plain), ("bold", bold), ("upper", upper)):
        if shapes_over(cs):
            fail("formatting: something drawn over %s" % label)
    for label, cs in (("relief", relief), ("shadow", shadow)):
        if not shapes_over(cs):
            fail("formatting: no outline behind %s" % label)
    # Upper case and small capitals are capitals, the small ones smaller; each
    # word is in the text once, shadow and relief too.
    for w in ("UPPER", "SMALL", "relief", "shadow"):
        if text.count(w) != 1:
            fail("formatting: %r is in the text %d times" % (w, text.count(w)))
    if abs(upper[0].size - size) > 0.01 or abs(small[0].size / size - 0.78) > 0.02:
        fail("formatting: capitals at %.2f, small capitals at %.2f of the size" % (upper[0].size / size, small[0].size / size))


def check_columns(plumar, source, work, words):
    """The text after a tab stands at its column of --to text --layout, a
    column being the advance of the font's character at 12 points (DejaVu
    Sans Mono: 1233/2048 of an em), from the 2 cm margin."""
    pdf = os.path.join(work, os.path.basename(source) + ".a4.pdf")
    line = next(l for l in run([plumar, "convert", "--to", "text", "--layout", source]).stdout.decode().splitlines()
                if words in l)
    chars = list(chars_of(pages_of(pdf)[0]))
    text = "".join(c.get_text() for c in chars)
    at = text.find(words)
    if at < 0:
        fail("%s: no %r" % (source, words))
        return
    want = 72 / 2.54 * 2 + line.index(words) * 12 * 1233 / 2048
    if abs(chars[at].x0 - want) > 0.05:
        fail("%s: %r at %.2f points, not at %.2f, its column's" % (source, words, chars[at].x0, want))


FORMATTING = """.kind v6
plain {b}bold{/b} {i}italic{/i} {u}under{/u} {size 18}big{size 12} E=mc{sup}2{/sup} H{sub}2{/sub}O

{caps}upper{/caps} {smallcaps}small{/smallcaps} {relief}relief{/relief} {shadow}shadow{/shadow}
"""

BREAKS = """.kind v6
.page
A page between two breaks.
.page
"""


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    plumar, plumar_write, samples, work, version = sys.argv[1:]
    lacking = missing_tools()
    if lacking:
        print("skipped: no " + "; no ".join(lacking))
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)

    def made(name, description):
        path = os.path.join(work, name)
        with open(path + ".txt", "w") as f:
            f.write(description)
        run([plumar_write, path + ".txt", "-o", path])
        return path

    sources = sorted(os.path.join(samples, f) for f in os.listdir(samples) if re.search(r"\.(doc|lig|bat)$", f))
    for s in sources:
        check_pdf(plumar, s, work, version, env)
    check_pdf(plumar, sources[0], work, version, env, page="letter")
    check_columns(plumar, os.path.join(samples, "letter-v4.doc"), work, "1. Accounts")
    check_pdf(plumar, made("breaks.doc", BREAKS), work, version, env)

    # A page of 150 lines, no page break: the sheets take as many lines as
    # the first holds, the last the rest.
    long = made("long.doc", ".kind v4\n" + "".join("Line %d of a page longer than a sheet.\n" % n for n in range(1, 151)))
    pdf = os.path.join(work, "long.doc.a4.pdf")
    run([plumar, "convert", "--to", "pdf", long, "-o", pdf], env=env)
    per_sheet = len([l for l in run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"]).stdout.decode().splitlines() if l.strip()])
    sheets = -(-150 // per_sheet) if per_sheet > 0 else 0
    if per_sheet < 40 or sheets < 3:
        fail("long page: %d lines on the first sheet" % per_sheet)
    check_pdf(plumar, long, work, version, env, expected_pages=sheets)

    check_formatting(check_pdf(plumar, made("formatting.doc", FORMATTING), work, version, env))

    # The program alone, without the PDF library beside it.
    alone = os.path.join(work, "alone")
    os.makedirs(alone)
    shutil.copy2(plumar, alone)
    module = os.path.join(os.path.dirname(plumar), "libplumar.so")
    r = run([os.path.join(alone, os.path.basename(plumar)), "--module", module, "convert", "--to", "pdf",
             sources[0], "-o", os.path.join(alone, "out.pdf")], check=False)
    err = r.stderr.decode()
    if r.returncode != 3 or "--to pdf: not in this build: cannot load its writer libplumar-pdf.so" not in err \
            or os.path.exists(os.path.join(alone, "out.pdf")):
        fail("without its library: status %d, %r" % (r.returncode, err))

    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
