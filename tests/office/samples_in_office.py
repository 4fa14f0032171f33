"""Every sample in the three word processor forms, as LibreOffice reads them.

    samples_in_office.py PLUMAR SAMPLES OUT

For each sample and each form (rtf, odt, docx), LibreOffice's text export
gives the same text as `plumar convert --to text`, and its PDF one page more
than the text has page breaks (pdfinfo). The text is compared once both
sides are read the same way: the text form's page breaks (a form feed,
or a line end and a form feed) are line ends, since a word processor's text
export writes a page break as the paragraph end it comes with; LibreOffice's
byte order mark and CR LF line ends go; trailing line ends on both sides go.
"""
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office  # noqa: E402

FORMS = ("rtf", "odt", "docx")


def main():
    plumar, samples, out = sys.argv[1:4]
    soffice = office.need_soffice()
    if shutil.which("pdfinfo") is None:
        office.skip("no pdfinfo (Debian: poppler-utils)")
    shutil.rmtree(out, ignore_errors=True)
    sources = sorted(glob.glob(os.path.join(samples, "*.doc")) + glob.glob(os.path.join(samples, "*.bat")) +
                     glob.glob(os.path.join(samples, "*.lig")))
    if not sources:
        raise SystemExit("no samples in " + samples)
    for form in ("text",) + FORMS:
        os.makedirs(os.path.join(out, form))
        subprocess.run([plumar, "convert", "-q", "--to", form, "-d", os.path.join(out, form)] + sources, check=True)
    failures = []
    for form in FORMS:
        documents = sorted(glob.glob(os.path.join(out, form, "*." + form)))
        office.convert(soffice, documents, "txt:Text", os.path.join(out, form + "-txt"))
        office.convert(soffice, documents, "pdf", os.path.join(out, form + "-pdf"))
        for document in documents:
            name = os.path.splitext(os.path.basename(document))[0]
            with open(os.path.join(out, "text", name + ".txt"), encoding="utf-8") as f:
                ours = f.read()
            with open(os.path.join(out, form + "-txt", name + ".txt"), encoding="utf-8") as f:
                theirs = f.read()
            if office.normal_text(ours) != office.normal_text(theirs):
                failures.append("%s.%s: LibreOffice's text differs from --to text:\n%r\n%r" %
                                (name, form, office.normal_text(ours), office.normal_text(theirs)))
            info = subprocess.run(["pdfinfo", os.path.join(out, form + "-pdf", name + ".pdf")],
                                  check=True, capture_output=True, text=True).stdout
            pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
            if pages != ours.count("\f") + 1:
                failures.append("%s.%s: %d pages for %d page breaks" % (name, form, pages, ours.count("\f")))
            print("%s.%s: same text, %d pages" % (name, form, pages))
    if failures:
        raise SystemExit("\n".join(failures))


main()
