"""The lines of `plumar convert --to text --layout` held against the text a
PDF reader gives of a page (`pdftotext -layout`): what the PDF tests and the
office tests, which print our word processor documents to PDF, share."""


def first_difference(laid, theirs, key, may_wrap, joiner):
    """Where the PDF's lines stop being the text's, or None.

    laid is the text of --to text --layout; theirs the PDF's lines, blank ones
    left out, each read with key as the text's lines are. Each non-blank line
    of the text, read with key, is the next line of theirs or, where
    may_wrap(line) says the PDF may have wrapped it, the next few joined with
    joiner. The answer is (line number, the text's line, the index in theirs
    where it was looked for); a text line of None says theirs has lines past
    the text's last."""
    at = 0
    lines = laid.lstrip("\ufeff").replace("\r\n", "\n").replace("\f", "\n").split("\n")
    for number, raw in enumerate(lines, 1):
        line = key(raw)
        if not line:
            continue
        joined = theirs[at] if at < len(theirs) else None
        taken = 1
        while joined is not None and may_wrap(raw) and at + taken < len(theirs) and \
                line.startswith(joined + joiner + theirs[at + taken]):
            joined += joiner + theirs[at + taken]
            taken += 1
        if joined != line:
            return number, line, at
        at += taken
    return (len(lines), None, at) if at < len(theirs) else None
