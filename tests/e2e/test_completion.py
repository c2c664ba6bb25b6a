"""Bash completion of the built program: the file registers its function for vlgview, which
completes the options --help lists, the values of those that take a fixed set, and log
files, with '=' as bash breaks words and as one word, and only files after "--"."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

COMPLETION = os.path.join(os.environ["VLG_SOURCE_DIR"], "share/bash-completion/completions/vlgview")


def bash(script, cwd):
    env = dict(os.environ, PATH=os.path.dirname(pt.VLGVIEW) + os.pathsep + os.environ["PATH"])
    return subprocess.run(["bash", "--norc", "--noprofile", "-c", 'source "$0"\n' + script,
                           COMPLETION], capture_output=True, text=True, env=env, cwd=cwd,
                          timeout=60)


def complete(words, cwd):
    """The replies to completing the last of words (the command's words as bash splits
    them), one per entry."""
    quoted = " ".join("'%s'" % w for w in words)
    r = bash('COMP_WORDS=(%s); COMP_CWORD=%d; _vlgview; printf "%%s\\n" "${COMPREPLY[@]}"'
             % (quoted, len(words) - 1), cwd)
    if r.returncode != 0 or r.stderr:
        raise AssertionError("completion failed: %r %r" % (r.returncode, r.stderr))
    return sorted(line for line in r.stdout.splitlines() if line)


class Completion(unittest.TestCase):
    def setUp(self):
        self.dir = pt.TempDir()
        for name in ("line1.vlg", "line2.vlg", "other.txt"):
            open(self.dir.file(name), "wb").close()

    def tearDown(self):
        self.dir.cleanup()

    def test_registered_for_vlgview(self):
        r = bash("complete -p vlgview", self.dir.path)
        self.assertEqual(r.stdout.strip(), "complete -F _vlgview vlgview")

    def test_every_option_of_the_help(self):
        help_text = subprocess.run([pt.VLGVIEW, "--help"], capture_output=True,
                                   text=True).stdout
        listed = sorted(w.split("=")[0] + ("=" if "=" in w else "")
                        for w in (line.split()[0] for line in help_text.splitlines()
                                  if line.startswith("  --") and line.split()[0] != "--"))
        self.assertIn("--format=", listed)
        self.assertIn("--follow", listed)
        self.assertEqual(complete(["vlgview", "--"], self.dir.path), listed)
        self.assertEqual(complete(["vlgview", "--fo"], self.dir.path), ["--follow", "--format="])

    def test_values_of_the_options(self):
        d = self.dir.path
        formats = ["csv", "jsonl", "text", "tsv"]
        # '=' breaks words, as bash has it by default: "--format" "=" "value".
        self.assertEqual(complete(["vlgview", "--format", "="], d), formats)
        self.assertEqual(complete(["vlgview", "--format", "=", "t"], d), ["text", "tsv"])
        # One word, where '=' does not break them.
        self.assertEqual(complete(["vlgview", "--format=j"], d), ["--format=jsonl"])
        # The value as the next argument.
        self.assertEqual(complete(["vlgview", "--format", "c"], d), ["csv"])
        self.assertEqual(complete(["vlgview", "--sort", "=", "-s"], d), ["-sent", "-sess"])
        self.assertEqual(complete(["vlgview", "--sort=c"], d), ["--sort=cps"])
        self.assertIn("yesterday", complete(["vlgview", "--since", "="], d))
        self.assertEqual(complete(["vlgview", "--charset=c"], d), ["--charset=cp866"])
        # Free text: nothing to offer, and no file names either.
        self.assertEqual(complete(["vlgview", "--node", "=", "2:"], d), [])

    def test_log_files(self):
        d = self.dir.path
        self.assertEqual(complete(["vlgview", "line"], d), ["line1.vlg", "line2.vlg"])
        self.assertEqual(complete(["vlgview", "--all", "li"], d), ["line1.vlg", "line2.vlg"])
        self.assertEqual(complete(["vlgview", "--format=csv", "o"], d), ["other.txt"])
        # After "--" a word that begins with dashes is a file's name.
        open(self.dir.file("--odd.vlg"), "wb").close()
        self.assertEqual(complete(["vlgview", "--", "--o"], d), ["--odd.vlg"])


if __name__ == "__main__":
    pt.main()
