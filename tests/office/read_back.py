"""The formatting test's document read back with libraries that are not ours.

    read_back.py FOLDER [rtf]

FOLDER holds formatting.odt, .docx and .rtf (document_samples). python3-odf
reads the ODT and python3-docx the DOCX, and each finds the bold, italic,
underlined, sized, raised and lowered runs where they are, the tab stops at
the ruler's columns (every 8 from column 8 up to the right margin at 60, and
the tab mark at 20), the hanging paragraph's indent (its continuation lines
at column 8, its first line 4 columns left of them) and the centred
paragraph. The ODT's first entry is its mimetype, stored. With `rtf`, the
RTF is exported to DOCX by LibreOffice and read the same way.
"""
import os
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office  # noqa: E402

COLUMN_TWIPS = 144  # a monospace character at 12 points
STOPS = [8, 16, 20, 24, 32, 40, 48, 56]
RUNS = [("bold", "bold"), ("italic", "italic"), ("under", "underline"), ("big", "size 18"),
        ("2", "raised"), ("2", "lowered")]

failures = []


def check(what, got, wanted):
    if got != wanted:
        failures.append("%s: %r, not %r" % (what, got, wanted))


TWIPS_PER = {"pt": 20, "in": 1440, "cm": 1440 / 2.54, "mm": 1440 / 25.4}


def twips(length):  # "57.6pt", or as LibreOffice writes it: "0.8in", "2.032cm"
    unit = length[-2:]
    assert unit in TWIPS_PER, length
    return round(float(length[:-2]) * TWIPS_PER[unit])


def said_of(p):
    """What text properties p (without their namespaces) make of a run:
    "bold italic underline size 18 raised", or a part of it."""
    said = []
    if p.get("font-weight") == "bold":
        said.append("bold")
    if p.get("font-style") == "italic":
        said.append("italic")
    if p.get("text-underline-style", "none") != "none":
        said.append("underline")
    if "font-size" in p:
        said.append("size " + p["font-size"].replace("pt", ""))
    position = p.get("text-position", "")
    if position.startswith("super"):
        said.append("raised")
    if position.startswith("sub"):
        said.append("lowered")
    return " ".join(said)


def read_odt(path):
    """The ODT's formatted runs, [(text, "bold italic size 18 ...")], and its
    paragraphs' text, indents, centring and tab stops."""
    try:
        from odf.opendocument import load
        from odf import style, teletype, text
    except ImportError:
        office.skip("no odf module (Debian: python3-odf)")
    with zipfile.ZipFile(path) as z:
        first = z.infolist()[0]
        check("odt: first entry", first.filename, "mimetype")
        check("odt: mimetype compression", first.compress_type, zipfile.ZIP_STORED)
        check("odt: mimetype extra field", first.extra, b"")
        check("odt: mimetype", z.read("mimetype"), b"application/vnd.oasis.opendocument.text")
    return read_odt_body(path)


def read_odt_body(path):
    """read_odt without the checks of the archive, for an ODT that is not ours."""
    from odf.opendocument import load
    from odf import style, teletype, text
    d = load(path)
    styles = {s.getAttribute("name"): s for s in d.automaticstyles.getElementsByType(style.Style)}

    def props(element, kind):  # of its automatic style; none for a named one
        found = of(element, kind)
        return {k[1]: v for k, v in found[0].attributes.items()} if found else {}

    def of(element, kind):
        named = styles.get(element.getAttribute("stylename"))
        return named.getElementsByType(kind) if named is not None else []

    runs = [(teletype.extractText(span), said_of(props(span, style.TextProperties)))
            for span in d.text.getElementsByType(text.Span)]
    paragraphs = []
    for para in d.text.getElementsByType(text.P):
        p = props(para, style.ParagraphProperties)
        found = of(para, style.TabStop)
        # The paragraph's runs as its characters are formatted, whether by a
        # span or by the paragraph's own style (as LibreOffice writes a run
        # that fills the paragraph).
        whole = props(para, style.TextProperties)
        styled = []
        for node in para.childNodes:
            span = getattr(node, "qname", None) == (text.TEXTNS, "span")
            said = said_of(dict(whole, **props(node, style.TextProperties)) if span else whole)
            piece = node.data if node.nodeType == node.TEXT_NODE else teletype.extractText(node)
            if styled and styled[-1][1] == said:
                styled[-1] = (styled[-1][0] + piece, said)
            elif piece:
                styled.append((piece, said))
        paragraphs.append({
            "text": teletype.extractText(para),
            "left": twips(p.get("margin-left", "0pt")),
            "first": twips(p.get("text-indent", "0pt")),
            "centred": p.get("text-align") == "center",
            "stops": [twips(t.getAttribute("position")) for t in found],
            "runs": [r for r in styled if r[1]],
        })
    return runs, paragraphs


def read_docx(path):
    try:
        import docx
        from docx.enum.text import WD_ALIGN_PARAGRAPH, WD_TAB_ALIGNMENT
    except ImportError:
        office.skip("no docx module (Debian: python3-docx)")
    d = docx.Document(path)
    runs, paragraphs = [], []
    for para in d.paragraphs:
        # Our paragraphs and runs name styles; LibreOffice's say their properties.
        for r in para.runs:
            font, styled = r.font, r.style.font if r.style is not None else None

            def said_by(name):
                value = getattr(font, name)
                return value if value is not None or styled is None else getattr(styled, name)
            said = []
            if said_by("bold"):
                said.append("bold")
            if said_by("italic"):
                said.append("italic")
            if said_by("underline"):
                said.append("underline")
            size = said_by("size")
            if size is not None and size.pt != 12:
                said.append("size %g" % size.pt)
            if said_by("superscript"):
                said.append("raised")
            if said_by("subscript"):
                said.append("lowered")
            if said:
                runs.append((r.text, " ".join(said)))
        f, g = para.paragraph_format, para.style.paragraph_format

        def told(name):
            value = getattr(f, name)
            return value if value is not None else getattr(g, name)
        left, first = told("left_indent"), told("first_line_indent")
        stops = list(f.tab_stops) or list(g.tab_stops)
        alignment = para.alignment if para.alignment is not None else g.alignment
        paragraphs.append({
            "text": para.text,
            "left": left.twips if left is not None else 0,
            "first": first.twips if first is not None else 0,
            "centred": alignment == WD_ALIGN_PARAGRAPH.CENTER,
            # A stop that clears one of the defaults (LibreOffice writes them) is none.
            "stops": [t.position.twips for t in stops if t.alignment != WD_TAB_ALIGNMENT.CLEAR],
        })
    return runs, paragraphs


def check_document(form, runs, paragraphs):
    check(form + ": the formatted runs", runs, RUNS)
    texts = [p["text"] for p in paragraphs]
    check(form + ": paragraphs", len(paragraphs), 4)
    if len(paragraphs) != 4:
        failures.append("%s: %r" % (form, texts))
        return
    first, centred, hanging, last = paragraphs
    check(form + ": first paragraph's text", first["text"], "plain bold italic under big E=mc2 H2O\ttabbed")
    check(form + ": tab stops", first["stops"], [c * COLUMN_TWIPS for c in STOPS])
    check(form + ": centred", (first["centred"], centred["centred"], hanging["centred"]), (False, True, False))
    check(form + ": hanging paragraph", hanging["text"], "1.\tHanging text that goes on\nunder the text.")
    check(form + ": hanging indent", (hanging["left"], hanging["first"]), (8 * COLUMN_TWIPS, -4 * COLUMN_TWIPS))
    check(form + ": plain paragraph", (last["left"], last["first"]), (0, 0))


def main():
    folder = sys.argv[1]
    if len(sys.argv) > 2 and sys.argv[2] == "rtf":
        soffice = office.need_soffice()
        out = tempfile.mkdtemp(prefix="plumar-rtf-")
        office.convert(soffice, [os.path.join(folder, "formatting.rtf")], "docx:MS Word 2007 XML", out)
        check_document("rtf (as LibreOffice's docx)", *read_docx(os.path.join(out, "formatting.docx")))
    else:
        check_document("odt", *read_odt(os.path.join(folder, "formatting.odt")))
        check_document("docx", *read_docx(os.path.join(folder, "formatting.docx")))
    if failures:
        raise SystemExit("\n".join(failures))
    print("the formatting reads back as written")


if __name__ == "__main__":
    main()
