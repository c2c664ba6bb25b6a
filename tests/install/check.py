"""What an installation gives a user: the manual page renders without a warning, the
install rules put exactly the viewer, its manual (compressed as Debian has it), its bash
completion, the copyright file and the changelog in place, and the Debian package carries
those files, the project's version and dependencies computed from the binary, and passes
lintian without an error. One part per run, named on the command line (manual, files or
package); a part whose tools are missing on this machine exits 77, which ctest reports
as skipped.

Runs on the build tree it belongs to (VLG_BINARY_DIR) and builds nothing itself."""

import gzip
import os
import shutil
import stat
import subprocess
import sys
import tempfile

SKIP = 77
BUILD = os.environ["VLG_BINARY_DIR"]
VERSION = os.environ["VLG_VERSION"]
MANUAL = os.path.join(BUILD, "vlgview.1")
MANUAL_GZ = "share/man/man1/vlgview.1.gz"
CHANGELOG_GZ = "share/doc/vlgview/changelog.gz"
COPYRIGHT = "share/doc/vlgview/copyright"
COMPLETION = "share/bash-completion/completions/vlgview"
INSTALLED = ["bin/vlgview", MANUAL_GZ, COPYRIGHT, CHANGELOG_GZ, COMPLETION]


def fail(what):
    print("FAIL:", what)
    sys.exit(1)


def skip_without(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print("skipped: %s not installed (scripts/deps installs what is missing)"
              % ", ".join(missing))
        sys.exit(SKIP)


def run(args, **kw):
    """Runs a command and returns its result; a non-zero exit fails the test."""
    r = subprocess.run(args, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        fail("%s exited %d\n%s%s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r


def files_under(root):
    """Every file below root (directories left out), as sorted relative paths."""
    found = []
    for here, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(here, n), root) for n in names]
    return sorted(found)


def check_runs(binary):
    """The viewer without arguments prints its usage text and exits 0."""
    r = subprocess.run([binary], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if r.returncode != 0 or "Usage:" not in r.stdout:
        fail("%s without arguments: exit %d, output %r" % (binary, r.returncode, r.stdout))


def check_installed_docs(root):
    """The manual as configured, and the changelog, compressed as gzip -9n does it: no
    name, no time stamp, the most compression; the copyright file in Debian's
    machine-readable form."""
    for name in (MANUAL_GZ, CHANGELOG_GZ):
        with open(os.path.join(root, name), "rb") as f:
            packed = f.read()
        # RFC 1952: flags (byte 3) without FNAME, MTIME (bytes 4-7) 0, XFL (byte 8) 2.
        if packed[:2] != b"\x1f\x8b" or packed[3] & 0x08 or packed[4:8] != bytes(4) \
                or packed[8] != 2:
            fail("%s is not compressed as gzip -9n does it" % name)
    with open(MANUAL, "rb") as a, gzip.open(os.path.join(root, MANUAL_GZ)) as b:
        if a.read() != b.read():
            fail("the installed manual differs from the configured one")
    with gzip.open(os.path.join(root, CHANGELOG_GZ), "rt") as f:
        first = f.readline()
    if not first.startswith("vlgview (%s) " % VERSION):
        fail("the changelog does not begin with version %s: %r" % (VERSION, first))
    with open(os.path.join(root, COPYRIGHT)) as f:
        copyright = f.read()
    for field in ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
                  "Files: *", "Copyright: ", "License: "):
        if field not in copyright:
            fail("the copyright file lacks %r" % field)


def check_manual():
    skip_without("groff", "man")
    with open(MANUAL, encoding="ascii") as f:
        th = next(line for line in f if line.startswith(".TH "))
    if ('"vlgview %s"' % VERSION) not in th:
        fail("the manual's .TH line does not carry version %s: %s" % (VERSION, th))
    env = dict(os.environ, LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat", MANWIDTH="80")
    # Every warning class, so that a broken macro, a bad escape or an overfull line shows.
    r = run(["groff", "-man", "-Tutf8", "-ww", "-z", MANUAL], env=env)
    if r.stdout or r.stderr:
        fail("groff warns:\n" + r.stdout + r.stderr)
    r = run(["man", "--warnings", "-l", MANUAL], env=env)
    if r.stderr:
        fail("man -l warns:\n" + r.stderr)
    for heading in ["NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "PIPE MODE", "ENVIRONMENT",
                    "EXIT STATUS", "FILES", "EXAMPLES", "BUGS"]:
        if "\n" + heading + "\n" not in r.stdout:
            fail("the rendered manual has no %s section" % heading)


def check_files():
    with tempfile.TemporaryDirectory() as prefix:
        run(["cmake", "--install", BUILD, "--prefix", prefix])
        found = files_under(prefix)
        print("installed:", *found, sep="\n  ")
        if found != sorted(INSTALLED):
            fail("installed %s, expected %s" % (found, INSTALLED))
        binary = os.path.join(prefix, "bin/vlgview")
        if not os.stat(binary).st_mode & stat.S_IXOTH:
            fail("bin/vlgview is not executable for everyone")
        check_runs(binary)
        check_installed_docs(prefix)


def check_package():
    skip_without("dpkg-deb", "lintian")
    with tempfile.TemporaryDirectory() as out:
        run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
             "-B", out])
        debs = [n for n in os.listdir(out) if n.endswith(".deb")]
        if len(debs) != 1:
            fail("cpack made %s, expected one .deb" % debs)
        deb = os.path.join(out, debs[0])

        info = run(["dpkg-deb", "-I", deb]).stdout
        print(info)
        fields = {}
        for line in run(["dpkg-deb", "-f", deb]).stdout.splitlines():
            if line[:1] not in ("", " "):
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        expected = {"Package": "vlgview", "Version": VERSION, "Section": "utils"}
        for name, value in expected.items():
            if fields.get(name) != value:
                fail("%s is %r, expected %r" % (name, fields.get(name), value))
        if "<" not in fields.get("Maintainer", ""):
            fail("no maintainer address: %r" % fields.get("Maintainer"))
        if not fields.get("Description"):
            fail("no description")
        # Computed from the binary, these carry the versions dpkg-shlibdeps found (the C++
        # runtime is linked in).
        depends = fields.get("Depends", "")
        for lib in ("libc6 (>=", "libtinfo6 (>=", "libarchive13 (>="):
            if lib not in depends:
                fail("Depends %r lacks %s (is dpkg-dev installed?)" % (depends, lib))

        listing = run(["dpkg-deb", "-c", deb]).stdout
        print(listing)
        files = sorted(line.split()[-1] for line in listing.splitlines()
                       if not line.startswith("d"))
        if files != sorted("./usr/" + f for f in INSTALLED):
            fail("the package holds %s" % files)

        root = os.path.join(out, "root")
        run(["dpkg-deb", "-x", deb, root])
        check_runs(os.path.join(root, "usr/bin/vlgview"))
        check_installed_docs(os.path.join(root, "usr"))

        # Debian's own checks: an error fails, warnings and notes are shown.
        r = subprocess.run(["lintian", "--display-info", deb], capture_output=True, text=True)
        print(r.stdout)
        errors = [line for line in r.stdout.splitlines() if line.startswith("E: ")]
        if errors or r.returncode != 0:
            fail("lintian reports errors (exit %d):\n%s%s"
                 % (r.returncode, "\n".join(errors), r.stderr))


PARTS = {"manual": check_manual, "files": check_files, "package": check_package}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in PARTS:
        sys.exit("usage: check.py manual|files|package")
    PARTS[sys.argv[1]]()
    print("ok:", sys.argv[1])
