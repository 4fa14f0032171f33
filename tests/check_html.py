#!/usr/bin/python3
"""Parses every .html page of a folder with html5lib in strict mode.

A page passes when it parses without a single parse error, and has a title
and a body that holds only paragraphs and page breaks. html5lib is Debian's
python3-html5lib; without it the check says so and exits 77, skipped.

    check_html.py FOLDER
"""
import pathlib
import sys

try:
    import html5lib
except ImportError:
    print("skipped: html5lib is missing (Debian: python3-html5lib)")
    sys.exit(77)

NS = "{http://www.w3.org/1999/xhtml}"


def fault(page):
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=True)
    try:
        tree = parser.parse(page.read_bytes())
    except html5lib.html5parser.ParseError as e:
        return f"parse error: {e}"
    if parser.errors:
        return f"parse errors: {parser.errors}"
    title = tree.find(f"{NS}head/{NS}title")
    if title is None or not title.text:
        return "no title"
    body = tree.find(f"{NS}body")
    for child in body:
        if child.tag == f"{NS}p":
            if child.find(f".//{NS}p") is not None:
                return "a paragraph inside a paragraph"
        elif not (child.tag == f"{NS}div" and child.get("class") == "page-break"):
            return f"<{child.tag}> in the body"
    return None


def main():
    pages = sorted(pathlib.Path(sys.argv[1]).glob("*.html"))
    if not pages:
        print(f"check_html: no pages in {sys.argv[1]}")
        return 1
    failed = 0
    for page in pages:
        problem = fault(page)
        if problem:
            print(f"{page.name}: {problem}")
            failed += 1
    print(f"check_html: {len(pages) - failed} of {len(pages)} pages parse")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
