"""Every sample, and the documents of tests/office/documents, set by a real
office suite line for line as their text stands on screen, and read by
pandoc word for word.

    lines_in_office.py PLUMAR PLUMAR_WRITE SAMPLES DOCUMENTS OUT [pandoc]

Without `pandoc`: each document goes to RTF, ODT and DOCX, LibreOffice
(headless) makes a PDF of each, and `pdftotext -layout` gives the lines of
`plumar convert --to text --layout`, once runs of spaces are one space and
blank lines and form feeds are left out, and letters compared without
their case (capitals are an attribute the word processor shows): a line as long as its margin stays
one line, and the lines that the document breaks itself are not broken
again. Only a line wider than the paper (PAPER_COLUMNS on A4), which no word
processor can set on one line, may come as several that join to it: a
paragraph that the document does not break, as versions 5 and 6 write them.
With `pandoc`: pandoc reads the RTF, ODT and DOCX to the words of `--to
text`, accented letters included, without their case; pandoc writes raised and lowered text as
^(...) and _(...), and raised figures as such (², read as 2).
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import layout_lines  # noqa: E402
import office  # noqa: E402

FORMS = ("rtf", "odt", "docx")
PAPER_COLUMNS = 74  # from the left margin to the paper's edge: 9.5 cm of A4 and 2 cm, at 145 twips a column
KINDS = {"v4": ".doc", "v23": ".bat", "lig": ".lig", "v5": ".doc", "v6": ".doc"}


def key(line):
    """A line with its runs of blanks as one space, without case."""
    return re.sub(r"\s+", " ", line).strip().casefold()


def lines_of(s):
    """The non-blank lines, each read with key."""
    s = s.lstrip("\ufeff").replace("\r\n", "\n").replace("\f", "\n")
    return [key(line) for line in s.split("\n") if line.strip()]


def wider_than_the_paper(line):
    return len(line.rstrip()) > PAPER_COLUMNS


def sources(plumar_write, samples, documents, out):
    found = sorted(glob.glob(os.path.join(samples, "*.doc")) + glob.glob(os.path.join(samples, "*.bat")) +
                   glob.glob(os.path.join(samples, "*.lig")))
    made = os.path.join(out, "documents")
    os.makedirs(made)
    for description in sorted(glob.glob(os.path.join(documents, "*.txt"))):
        with open(description, encoding="utf-8") as f:
            kind = re.search(r"^\.kind (\S+)", f.read(), re.M).group(1)
        name = os.path.splitext(os.path.basename(description))[0]
        target = os.path.join(made, name + KINDS[kind])
        subprocess.run([plumar_write, description, "-o", target], check=True)
        found.append(target)
    if not found:
        raise SystemExit("no documents in " + samples + " or " + documents)
    return found


def convert(plumar, files, out, form, *options):
    folder = os.path.join(out, form + "".join(options))
    os.makedirs(folder, exist_ok=True)
    subprocess.run([plumar, "convert", "-q", "--to", form] + list(options) + ["-d", folder] + files, check=True)
    return folder


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def name_of(path):
    return os.path.splitext(os.path.basename(path))[0]


def without_shadows(lines):
    """The PDF's lines without the copies that shadowed text casts: a line
    that only repeats the end of the line before it."""
    kept = []
    for line in lines:
        if kept and len(line) < len(kept[-1]) and kept[-1].endswith(" " + line.rstrip(".")) or \
                kept and kept[-1].rstrip(".").endswith(" " + line):
            continue
        kept.append(line)
    return kept


def words_of(s):
    s = re.sub(r"[\^_]\((.*?)\)", r"\1", s)
    return unicodedata.normalize("NFKC", s).casefold().split()


def in_office(plumar, files, out):
    soffice = office.need_soffice()
    if shutil.which("pdftotext") is None:
        office.skip("no pdftotext (Debian: poppler-utils)")
    laid_out = convert(plumar, files, out, "text", "--layout")
    failures = []
    for form in FORMS:
        folder = convert(plumar, files, out, form)
        documents = sorted(glob.glob(os.path.join(folder, "*." + form)))
        pdfs = os.path.join(out, form + "-pdf")
        office.convert(soffice, documents, "pdf", pdfs)
        for document in documents:
            name = name_of(document)
            pdf = os.path.join(pdfs, name + ".pdf")
            theirs = subprocess.run(["pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"], check=True,
                                    capture_output=True, text=True).stdout
            laid = read(os.path.join(laid_out, name + ".txt"))
            theirs = without_shadows(lines_of(theirs))
            wrong = layout_lines.first_difference(laid, theirs, key, wider_than_the_paper, " ")
            if wrong is not None:
                number, line, at = wrong
                failures.append("%s.%s: LibreOffice's PDF differs at line %d:\n  ours:   %r\n  theirs: %r" %
                                (name, form, number, line, theirs[at] if at < len(theirs) else None))
            else:
                print("%s.%s: line for line" % (name, form))
    return failures


def in_pandoc(plumar, files, out):
    pandoc = shutil.which("pandoc")
    if pandoc is None:
        office.skip("no pandoc (Debian: pandoc)")
    text = convert(plumar, files, out, "text")
    failures = []
    for form in FORMS:
        folder = convert(plumar, files, out, form)
        for document in sorted(glob.glob(os.path.join(folder, "*." + form))):
            name = name_of(document)
            theirs = subprocess.run([pandoc, "--from", form, "--to", "plain", "--wrap=none", document], check=True,
                                    capture_output=True, text=True).stdout
            theirs = words_of(theirs)
            ours = words_of(read(os.path.join(text, name + ".txt")))
            if ours != theirs:
                wrong = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
                failures.append("%s.%s: word %d differs in pandoc: ours %r, pandoc's %r" %
                                (name, form, wrong + 1, ours[wrong:wrong + 3], theirs[wrong:wrong + 3]))
            else:
                print("%s.%s: %d words, word for word" % (name, form, len(ours)))
    return failures


def main():
    plumar, plumar_write, samples, documents, out = sys.argv[1:6]
    with_pandoc = len(sys.argv) > 6 and sys.argv[6] == "pandoc"
    shutil.rmtree(out, ignore_errors=True)
    files = sources(plumar_write, samples, documents, out)
    failures = (in_pandoc if with_pandoc else in_office)(plumar, files, out)
    if failures:
        raise SystemExit("\n".join(failures))


main()
