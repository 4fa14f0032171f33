"""Plumar documents in LibreOffice: their detection and their import.

Detection asks the installed plumar which kind a file is (`plumar identify
--json`), so that LibreOffice takes for a Plumar document exactly what
plumar does: versions 6, 5 and 4 by their marks, container files by their
.LIG name. A version 2/3 single file has no header and is taken only when
its filter is chosen (the Open dialog's file type, or --infilter). Every
other file is left to the other filters.

The import runs `plumar convert --to odt` on the file and hands the
document to Writer's OpenDocument reader as one flat XML document: the
opened document has the page and paragraph styles, the runs and the tab
stops of plumar's ODT. A filter option names the code page
(--infilter="Plumar v4:1252"); without one it is plumar's default, 850.

plumar is always run with an argument vector, never through a shell, with
the file's path after "--", and given a time to finish.
"""
import io
import json
import os
import shutil
import subprocess
import tempfile
import xml.etree.ElementTree as ET
import urllib.parse
import zipfile

import uno
import unohelper
from com.sun.star.document import XExtendedFilterDetection
from com.sun.star.lang import XServiceInfo
from com.sun.star.task import XInteractionApprove, XInteractionRequest
from com.sun.star.xml import XImportFilter

INSTALLED_HOST = "@PLUMAR_INSTALLED_HOST@"
FILTER_PREFIX = "Plumar "   # a filter's name is this and the kind: "Plumar v4"
TYPE_PREFIX = "plumar_"     # a type's name is this and the kind: "plumar_v4"
DETECTED = ("v6", "v5", "v4", "lig")  # taken without being chosen
IDENTIFY_SECONDS = 30
CONVERT_SECONDS = 120
# A warning that the file could not be read whole (the I/O area's "cannot
# read", with the warning flag), for a document that may be cut short.
CANNOT_READ_WARNING = -0x80000000 | 0x0B0E

OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
STYLE = "urn:oasis:names:tc:opendocument:xmlns:style:1.0"


def host():
    """The plumar to run: PLUMAR_PROGRAM; the one installed with this file
    when it is the bundled extension (PREFIX/lib/libreoffice/share/extensions/
    plumar/, plumar in PREFIX/bin); the one the build installs; one on PATH."""
    chosen = os.environ.get("PLUMAR_PROGRAM")
    if chosen:
        return chosen
    here = os.path.dirname(os.path.abspath(globals().get("__file__", "")))
    for candidate in (os.path.join(here, *[os.pardir] * 5 + ["bin", "plumar"]), INSTALLED_HOST):
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.normpath(candidate)
    return shutil.which("plumar") or INSTALLED_HOST


def properties(descriptor):
    return {p.Name: p.Value for p in descriptor}


def kind_of_filter(name):
    return name[len(FILTER_PREFIX):] if name and name.startswith(FILTER_PREFIX) else None


def source_of(media):
    """The file to read as plumar's arguments, and what to give it on standard
    input: a local file by its path, anything else by its contents."""
    url = media.get("URL", "")
    if url.startswith("file://"):
        return ["--", uno.fileUrlToSystemPath(url)], None
    stream = media.get("InputStream")
    if stream is None:
        return None, None
    chunks = []
    try:
        stream.seek(0)
    except Exception:
        pass
    while True:
        n, chunk = stream.readBytes(None, 65536)
        if n <= 0:
            break
        chunks.append(chunk.value)
    name = urllib.parse.unquote(url.split("?")[0].rstrip("/").rsplit("/", 1)[-1]) or "document"
    return ["--name", name, "-"], b"".join(chunks)


def run(arguments, data, seconds):
    return subprocess.run([host()] + arguments, input=data if data is not None else b"",
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=seconds)


def identified_kind(media):
    """The kind plumar takes the file for, or None."""
    source, data = source_of(media)
    if source is None:
        return None
    try:
        done = run(["identify", "--json"] + source, data, IDENTIFY_SECONDS)
        return json.loads(done.stdout.decode("utf-8").splitlines()[0]).get("kind")
    except (OSError, subprocess.SubprocessError, ValueError, IndexError):
        return None


def flat_document(odt):
    """The ODT at path odt as one flat office:document, as Writer's reader
    takes it: its meta data, settings, styles and content, the namespaces
    under the prefixes the parts gave them."""
    parts = {}
    with zipfile.ZipFile(odt) as z:
        for part in ("styles.xml", "content.xml", "settings.xml", "meta.xml"):
            if part not in z.namelist():
                continue
            data = z.read(part)
            for _, (prefix, uri) in ET.iterparse(io.BytesIO(data), events=("start-ns",)):
                ET.register_namespace(prefix, uri)
            parts[part] = ET.fromstring(data)
    q = lambda ns, name: "{%s}%s" % (ns, name)  # noqa: E731
    content = parts["content.xml"]
    root = ET.Element(q(OFFICE, "document"))
    root.set(q(OFFICE, "version"), content.get(q(OFFICE, "version"), "1.3"))
    root.set(q(OFFICE, "mimetype"), "application/vnd.oasis.opendocument.text")

    def children(part, name):
        element = parts[part].find(q(OFFICE, name)) if part in parts else None
        return list(element) if element is not None else []

    def section(name, *sources):
        element = ET.SubElement(root, q(OFFICE, name))
        seen = set()
        for part in sources:
            for child in children(part, name):
                key = child.get(q(STYLE, "name"))
                if name == "font-face-decls" and key in seen:
                    continue
                seen.add(key)
                element.append(child)
        return element

    section("meta", "meta.xml")
    section("settings", "settings.xml")
    section("font-face-decls", "styles.xml", "content.xml")
    section("styles", "styles.xml")
    section("automatic-styles", "styles.xml", "content.xml")
    section("master-styles", "styles.xml")
    section("body", "content.xml")
    return ET.tostring(root, encoding="utf-8", xml_declaration=True)


class Approve(unohelper.Base, XInteractionApprove):
    def select(self):
        pass


class Warning(unohelper.Base, XInteractionRequest):
    def __init__(self, code):
        self.request = uno.createUnoStruct("com.sun.star.task.ErrorCodeRequest")
        self.request.ErrCode = code

    def getRequest(self):
        return self.request

    def getContinuations(self):
        return (Approve(),)


def warn(interaction, code):
    if interaction is None:
        return
    try:
        interaction.handle(Warning(code))
    except Exception:
        pass


class Service(unohelper.Base, XServiceInfo):
    IMPLEMENTATION = ""

    def __init__(self, context):
        self.context = context

    def getImplementationName(self):
        return self.IMPLEMENTATION

    def supportsService(self, name):
        return name in self.getSupportedServiceNames()

    def getSupportedServiceNames(self):
        return (self.IMPLEMENTATION,)


class Detection(Service, XExtendedFilterDetection):
    """The type of a Plumar document, or "" for any other file."""
    IMPLEMENTATION = "org.plumar.libreoffice.Detection"

    def detect(self, descriptor):
        media = properties(descriptor)
        chosen = media.get("FilterName")
        if chosen:  # a filter the user chose, ours (any kind) or another
            kind = kind_of_filter(chosen)
        else:
            kind = identified_kind(media)
            kind = kind if kind in DETECTED else None
        return (TYPE_PREFIX + kind if kind else "", descriptor)


class Import(Service, XImportFilter):
    """Writes the document plumar makes of the file into Writer's reader."""
    IMPLEMENTATION = "org.plumar.libreoffice.Import"

    def importer(self, source_data, handler, user_data):
        media = properties(source_data)
        kind = kind_of_filter(media.get("FilterName")) or "auto"
        source, data = source_of(media)
        if source is None:
            return False
        arguments = ["convert", "-q", "--to", "odt", "--kind", kind]
        options = media.get("FilterOptions")
        if options:
            arguments += ["--charset", options]
        folder = tempfile.mkdtemp(prefix="plumar-office-")
        try:
            odt = os.path.join(folder, "document.odt")
            try:
                done = run(arguments + ["-o", odt] + source, data, CONVERT_SECONDS)
            except (OSError, subprocess.SubprocessError):
                return False
            if done.returncode != 0 or not os.path.exists(odt):
                return False
            flat = flat_document(odt)
        except Exception:
            return False
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        if not self.parse(flat, handler, media.get("URL", "")):
            return False
        if b"cut short" in done.stderr:
            warn(media.get("InteractionHandler"), CANNOT_READ_WARNING)
        return True

    def parse(self, flat, handler, url):
        smgr = self.context.ServiceManager
        stream = smgr.createInstanceWithArgumentsAndContext(
            "com.sun.star.io.SequenceInputStream", (uno.ByteSequence(flat),), self.context)
        source = uno.createUnoStruct("com.sun.star.xml.sax.InputSource")
        source.aInputStream = stream
        source.sSystemId = url
        parser = smgr.createInstanceWithContext("com.sun.star.xml.sax.Parser", self.context)
        try:
            parser.setDocumentHandler(handler)
            parser.parseStream(source)
        except Exception:
            return False
        return True


g_ImplementationHelper = unohelper.ImplementationHelper()
g_ImplementationHelper.addImplementation(Detection, Detection.IMPLEMENTATION, (Detection.IMPLEMENTATION,))
g_ImplementationHelper.addImplementation(Import, Import.IMPLEMENTATION, (Import.IMPLEMENTATION,))
