"""What the office tests share: LibreOffice, headless, in a profile of its own."""
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77  # ctest's skip code for these tests


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIPPED)


def need_soffice():
    soffice = shutil.which("soffice")
    if soffice is None:
        skip("no soffice (Debian: libreoffice-writer-nogui)")
    return soffice


def convert(soffice, files, to, outdir):
    """Converts many files in one start of LibreOffice, which is slow to start."""
    profile = tempfile.mkdtemp(prefix="plumar-office-profile-")
    try:
        subprocess.run(
            [soffice, "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
             "--convert-to", to, "--outdir", outdir] + list(files),
            check=True, timeout=300, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    for f in files:
        base = os.path.splitext(os.path.basename(f))[0]
        ext = to.split(":")[0]
        made = os.path.join(outdir, base + "." + ext)
        if not os.path.exists(made):
            raise SystemExit("LibreOffice did not convert %s to %s" % (f, to))
