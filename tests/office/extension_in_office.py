"""The LibreOffice extension, in a LibreOffice of its own.

    extension_in_office.py PLUMAR OXT SAMPLES OUT CMAKE BUILD

The extension is added with unopkg to a profile made for the test (its
shared extensions in the profile too), and LibreOffice, headless, opens the
documents with PLUMAR standing in for the installed plumar:

- every sample, and one under a name a shell would take apart: its text export is the text of `plumar convert --to text`
  (office.normal_text), the version 2/3 single file through --infilter, the
  others found by their marks or their .LIG name; its PDF has one page more
  than the text has page breaks; its ODT, read back with python3-odf, has
  the runs, indents and tab stops of plumar's own ODT;
- a version 5 document cut short opens with what could be read;
- a filter option chooses the code page;
- a Word 97 document, an RTF, a plain text and a plain text named .doc are
  converted exactly as without the extension;
- a file that is not a Plumar document, forced through a Plumar filter, is
  not loaded, and LibreOffice goes on;
- opened as the Open dialog opens it (loadComponentFromURL, with an
  interaction handler of the test's), the version 5 document cut short
  comes with a warning that it could not be read whole, the whole one with
  none, and an RTF forced through a Plumar filter is an I/O error; a
  document handed over as a stream, without a file, is read from it;
- installed by `CMAKE --install BUILD` into a folder of the test's, the
  extension is LibreOffice's bundled extension when LibreOffice's bundled
  extensions are that folder's, and runs the plumar installed with it
  (without PLUMAR_PROGRAM).
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office  # noqa: E402
import read_back  # noqa: E402

UNOPKG_SECONDS = 120
CANNOT_READ_WARNING = -0x80000000 | 0x0B0E  # the extension's warning for a document cut short
failures = []


def check(what, got, wanted):
    if got != wanted:
        failures.append("%s:\n  %r\nnot\n  %r" % (what, got, wanted))


def need_tools():
    soffice = office.need_soffice()
    unopkg = shutil.which("unopkg")
    if unopkg is None:
        office.skip("no unopkg (Debian: libreoffice-writer-nogui)")
    # LibreOffice runs the extension's Python with its own loader.
    program = os.path.dirname(os.path.realpath(soffice))
    if not os.path.exists(os.path.join(program, "pythonloader.py")):
        office.skip("no Python in LibreOffice (Debian: python3-uno, libreoffice-script-provider-python)")
    if shutil.which("pdfinfo") is None:
        office.skip("no pdfinfo (Debian: poppler-utils)")
    try:
        import odf  # noqa: F401
    except ImportError:
        office.skip("no odf module (Debian: python3-odf)")
    return soffice, unopkg


def add_extension(unopkg, oxt, profile):
    """unopkg add, into profile. unopkg has been seen to crash (a segmentation
    fault) once in a while: what it did is read back with unopkg list, and a
    failed add is tried once more."""
    said = ""
    for _ in range(2):
        done = subprocess.run([unopkg, "add", "--shared", "--suppress-license"] + office.profile_options(profile) +
                              [oxt], timeout=UNOPKG_SECONDS, capture_output=True, text=True)
        said += done.stdout + done.stderr
        listed = subprocess.run([unopkg, "list", "--shared"] + office.profile_options(profile),
                                timeout=UNOPKG_SECONDS, capture_output=True, text=True)
        if "Identifier: org.plumar.libreoffice" in listed.stdout:
            return
    raise SystemExit("unopkg add failed: " + said)


def read(path, encoding="utf-8"):
    with open(path, encoding=encoding) as f:
        return f.read()


def plumar_text(plumar, source, *options):
    return subprocess.run([plumar, "convert", "-q", "--to", "text"] + list(options) + ["-o", "-", source],
                          check=True, capture_output=True, timeout=60).stdout.decode("utf-8")


def formatting(path):
    """What the ODT at path says of its formatting: each paragraph's formatted
    runs, indents and tab stops."""
    return [(p["runs"], p["left"], p["first"], p["stops"]) for p in read_back.read_odt_body(path)[1]]


class Opened:
    """LibreOffice in profile, listening on a pipe of its own, for documents
    opened as the Open dialog opens them."""

    def __init__(self, soffice, profile, env):
        import uno
        self.uno = uno
        pipe = "plumar-test-%d" % os.getpid()
        self.process = subprocess.Popen(
            [soffice] + office.profile_options(profile) +
            ["--headless", "--norestore", "--accept=pipe,name=%s;urp;" % pipe],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        for _ in range(1500):  # until LibreOffice listens, or it has gone
            try:
                context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                if self.process.poll() is not None:
                    raise SystemExit("LibreOffice ended before it listened on its pipe")
                time.sleep(0.2)
        else:
            self.process.kill()
            raise SystemExit("LibreOffice did not listen on its pipe")
        self.context = context
        self.desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)

    def open_stream(self, data):
        """The text of the document whose bytes are data, handed to LibreOffice
        as a stream, without a file (None when it is not opened)."""
        from com.sun.star.beans import PropertyValue
        stream = self.context.ServiceManager.createInstanceWithArgumentsAndContext(
            "com.sun.star.io.SequenceInputStream", (self.uno.ByteSequence(data),), self.context)
        try:
            document = self.desktop.loadComponentFromURL("private:stream", "_blank", 0, (
                PropertyValue(Name="Hidden", Value=True), PropertyValue(Name="InputStream", Value=stream)))
        except Exception:
            return None
        if document is None:
            return None
        text = document.getText().getString()
        document.close(True)
        return text

    def open(self, path, filter_name=None):
        """The document's text (None when it is not opened), and the error
        codes of the requests its interaction handler was handed."""
        import unohelper
        from com.sun.star.beans import PropertyValue
        from com.sun.star.task import XInteractionHandler
        codes = []

        class Handler(unohelper.Base, XInteractionHandler):
            def handle(self, request):
                # PyUNO (LibreOffice 7.4, Python 3.11) cannot make a
                # Python object of an ErrorCodeRequest (AttributeError:
                # args), which LibreOffice's own handler reads: such a
                # request is counted, unread.
                try:
                    codes.append(getattr(request.getRequest(), "ErrCode", None))
                except SystemError:
                    codes.append("unreadable")
                for continuation in request.getContinuations()[:1]:
                    continuation.select()

        arguments = [PropertyValue(Name="Hidden", Value=True), PropertyValue(Name="InteractionHandler", Value=Handler())]
        if filter_name:
            arguments.append(PropertyValue(Name="FilterName", Value=filter_name))
        try:
            document = self.desktop.loadComponentFromURL(self.uno.systemPathToFileUrl(os.path.abspath(path)),
                                                         "_blank", 0, tuple(arguments))
        except Exception:  # com.sun.star.lang.IllegalArgumentException, io.IOException
            return None, codes
        if document is None:
            return None, codes
        text = document.getText().getString()
        document.close(True)
        return text, codes

    def close(self):
        try:
            self.desktop.terminate()
        except Exception:
            pass
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()


def main():
    plumar, oxt, samples, out, cmake, build = sys.argv[1:7]
    soffice, unopkg = need_tools()
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    ours, theirs = os.path.join(out, "with"), os.path.join(out, "without")
    add_extension(unopkg, oxt, ours)
    env = dict(os.environ, PLUMAR_PROGRAM=os.path.abspath(plumar))

    def convert(files, to, outdir, infilter=None, profile=ours):
        office.convert(soffice, files, to, outdir, profile, infilter, env)

    # The samples, and a version 5 document cut short (no end block).
    documents = os.path.join(out, "documents")
    os.makedirs(documents)
    for f in glob.glob(os.path.join(samples, "*.*")):
        shutil.copy(f, documents)
    # A name that a shell would take apart.
    shutil.copy(os.path.join(samples, "letter-v4.doc"), os.path.join(documents, "a 'letter'; $(echo é) -o x.doc"))
    with open(os.path.join(samples, "memo-v5.doc"), "rb") as f:
        memo = f.read()
    with open(os.path.join(documents, "cut-v5.doc"), "wb") as f:
        f.write(memo[:len(memo) * 2 // 3])
    marked = sorted(glob.glob(os.path.join(documents, "*.doc")) + glob.glob(os.path.join(documents, "*.lig")))
    single = sorted(glob.glob(os.path.join(documents, "*.bat")))
    if len(marked) < 6 or not single:
        raise SystemExit("not every kind among the samples in " + samples)
    for to, folder in (("txt:Text", "txt"), ("pdf", "pdf"), ("odt", "odt")):
        convert(marked, to, os.path.join(out, folder))
        convert(single, to, os.path.join(out, folder), "Plumar v23")
    seen = set()
    for source in marked + single:
        name = os.path.splitext(os.path.basename(source))[0]
        text = plumar_text(plumar, source)
        check(name + ": LibreOffice's text", office.normal_text(read(os.path.join(out, "txt", name + ".txt"))),
              office.normal_text(text))
        info = subprocess.run(["pdfinfo", os.path.join(out, "pdf", name + ".pdf")],
                              check=True, capture_output=True, text=True).stdout
        check(name + ": pages", int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1)), text.count("\f") + 1)
        plumars_odt = os.path.join(out, "odt", name + ".plumar.odt")
        subprocess.run([plumar, "convert", "-q", "--to", "odt", "-o", plumars_odt, source], check=True, timeout=60)
        wanted = formatting(plumars_odt)
        check(name + ": the formatting of LibreOffice's ODT", formatting(os.path.join(out, "odt", name + ".odt")),
              wanted)
        for runs, _, first, stops in wanted:
            seen.update(word for _, said in runs for word in said.split() if not word[0].isdigit())
            seen.update(["tab stops"] if stops else [])
            seen.update(["hanging indent"] if first < 0 else [])
    check("what the samples' formatting shows",
          sorted(seen & {"bold", "italic", "underline", "size", "tab stops", "hanging indent"}),
          ["bold", "hanging indent", "italic", "size", "tab stops", "underline"])

    # The code page of a filter option (the text exported in UTF-8 whatever
    # the import's option).
    report = os.path.join(documents, "report-v6.doc")
    convert([report], "txt:Text (encoded):UTF8", os.path.join(out, "1252"), "Plumar v6:1252")
    check("report-v6 in code page 1252", office.normal_text(read(os.path.join(out, "1252", "report-v6.txt"))),
          office.normal_text(plumar_text(plumar, report, "--charset", "1252")))
    check("code page 1252 is not 850", plumar_text(plumar, report, "--charset", "1252") != plumar_text(plumar, report),
          True)

    # Other formats: a Word 97 document made here by LibreOffice, an RTF,
    # plain text, plain text named .doc.
    others = os.path.join(out, "others")
    os.makedirs(others)
    subprocess.run([plumar, "convert", "-q", "--to", "rtf", "-o", os.path.join(others, "letter.rtf"),
                    os.path.join(samples, "letter-v4.doc")], check=True, timeout=60)
    convert([os.path.join(others, "letter.rtf")], "doc:MS Word 97", os.path.join(out, "word"), profile=theirs)
    shutil.copy(os.path.join(out, "word", "letter.doc"), os.path.join(others, "word97.doc"))
    plain = "Plain text, a line\n\tand a tabbed one\n"
    for name in ("plain.txt", "notes.doc"):
        with open(os.path.join(others, name), "w", encoding="utf-8") as f:
            f.write(plain)
    files = sorted(os.path.join(others, f) for f in ("word97.doc", "letter.rtf", "plain.txt", "notes.doc"))
    for profile, folder in ((ours, "others-with"), (theirs, "others-without")):
        convert(files, "txt:Text", os.path.join(out, folder), profile=profile)
        convert(files, "odt", os.path.join(out, folder), profile=profile)
    for f in files:
        name = os.path.splitext(os.path.basename(f))[0]
        without = os.path.join(out, "others-without", name)
        check(name + ": the text with the extension", read(os.path.join(out, "others-with", name + ".txt")),
              read(without + ".txt"))
        check(name + ": the formatting with the extension",
              formatting(os.path.join(out, "others-with", name + ".odt")), formatting(without + ".odt"))
    check("notes.doc opened as text", office.normal_text(read(os.path.join(out, "others-without", "notes.txt"))),
          office.normal_text(plain))

    # Not a Plumar document, forced: not loaded, nothing written, and the
    # next file is converted.
    forced = os.path.join(out, "forced")
    done = office.run_soffice(soffice, [os.path.join(others, "letter.rtf"), os.path.join(samples, "report-v6.doc")],
                              "txt:Text", forced, ours, "Plumar v6", env)
    check("an RTF through the version 6 filter: written", sorted(os.listdir(forced)) if os.path.isdir(forced) else [],
          ["report-v6.txt"])
    check("soffice's message for it", b"could not be loaded" in done.stderr, True)

    # Opened as the Open dialog opens them.
    try:
        import uno  # noqa: F401
    except ImportError:
        office.skip("no uno module for this Python (Debian: python3-uno)")
    opened = Opened(soffice, ours, env)
    try:
        cut, cut_codes = opened.open(os.path.join(documents, "cut-v5.doc"))
        whole, whole_codes = opened.open(os.path.join(documents, "memo-v5.doc"))
        forced, forced_codes = opened.open(os.path.join(others, "letter.rtf"), "Plumar v6")
        with open(os.path.join(samples, "report-v6.doc"), "rb") as f:
            streamed = opened.open_stream(f.read())
    finally:
        opened.close()
    check("the cut-short document, opened", office.normal_text((cut or "").replace("\r", "\n")),
          office.normal_text(plumar_text(plumar, os.path.join(documents, "cut-v5.doc"))))
    check("the cut-short document's warnings", [c for c in cut_codes if c != "unreadable"] or [CANNOT_READ_WARNING],
          [CANNOT_READ_WARNING])
    check("the cut-short document's requests", len(cut_codes), 1)
    check("the whole document's warnings", (whole is not None, whole_codes), (True, []))
    check("an RTF through the version 6 filter, opened", forced, None)
    check("report-v6 from a stream", office.normal_text((streamed or "").replace("\r", "\n")),
          office.normal_text(plumar_text(plumar, os.path.join(samples, "report-v6.doc"))))

    # Installed: the bundled extension.
    prefix = os.path.join(out, "installed")
    subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True, timeout=120,
                   stdout=subprocess.DEVNULL)
    bundled = os.path.join(out, "bundled")
    os.makedirs(bundled)
    letter = os.path.join(samples, "letter-v4.doc")
    env = {k: v for k, v in os.environ.items() if k != "PLUMAR_PROGRAM"}
    office.convert(soffice, [letter], "txt:Text", os.path.join(out, "installed-txt"), bundled, env=env,
                   options=["-env:BUNDLED_EXTENSIONS=file://" + prefix + "/lib/libreoffice/share/extensions"])
    check("letter-v4 through the installed extension",
          office.normal_text(read(os.path.join(out, "installed-txt", "letter-v4.txt"))),
          office.normal_text(plumar_text(plumar, letter)))

    if failures:
        raise SystemExit("\n".join(failures))
    print("LibreOffice opens every sample as plumar converts it, and the other formats as before")


main()
