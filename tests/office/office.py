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


def normal_text(s):
    """Text read the same way from both sides: the text form's page breaks (a
    form feed, or a line end and a form feed) are line ends, since a word
    processor's text export writes a page break as the paragraph end it comes
    with; LibreOffice's byte order mark and CR LF line ends go; trailing line
    ends go."""
    s = s.lstrip("\ufeff").replace("\r\n", "\n")
    s = s.replace("\n\f", "\n").replace("\f", "\n")
    return s.rstrip("\n")


def profile_options(profile):
    """soffice's and unopkg's options for the profile in folder profile: its
    user installation, and the shared extensions' folder below it, so that an
    extension added --shared stays in it."""
    return ["-env:UserInstallation=file://" + profile + "/user",
            "-env:UNO_SHARED_PACKAGES_CACHE=file://" + profile + "/shared"]


def run_soffice(soffice, files, to, outdir, profile, infilter=None, env=None, options=()):
    """One start of LibreOffice converting files into outdir, in profile."""
    options = list(options) + (["--infilter=" + infilter] if infilter else [])
    return subprocess.run(
        [soffice] + profile_options(profile) + ["--headless", "--norestore"] + options +
        ["--convert-to", to, "--outdir", outdir] + list(files),
        timeout=300, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)


def convert(soffice, files, to, outdir, profile=None, infilter=None, env=None, options=()):
    """Converts many files in one start of LibreOffice, which is slow to start:
    in profile, or in a new one of its own."""
    own = profile is None
    if own:
        profile = tempfile.mkdtemp(prefix="plumar-office-profile-")
    try:
        done = run_soffice(soffice, files, to, outdir, profile, infilter, env, options)
        if done.returncode != 0:
            raise SystemExit("soffice failed (%d): %s" % (done.returncode, done.stderr.decode(errors="replace")))
    finally:
        if own:
            shutil.rmtree(profile, ignore_errors=True)
    for f in files:
        base = os.path.splitext(os.path.basename(f))[0]
        ext = to.split(":")[0]
        made = os.path.join(outdir, base + "." + ext)
        if not os.path.exists(made):
            raise SystemExit("LibreOffice did not convert %s to %s" % (f, to))
