"""Without memory for the record cache the viewer says so on standard output, before any
terminal is touched, and ends with 7. The data-size limit is raised step by step until
the program starts: somewhere between "can't start" and "starts" lies a limit at which
only the cache can't be had."""

import os
import resource
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402


def sanitized(binary):
    with open(binary, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


class Memory(pt.ViewerTest):
    @unittest.skipIf(sanitized(pt.VLGVIEW), "sanitizer runtimes need more than the limit leaves")
    def test_no_memory_for_the_cache(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(1)])
        outcomes = []
        for kib in range(256, 64 * 1024, 16):
            limit = kib * 1024

            def cap(limit=limit):
                resource.setrlimit(resource.RLIMIT_DATA, (limit, limit))

            run, shown = pt.run_without_keys([pt.VLGVIEW, path], preexec_fn=cap)
            outcomes.append((kib, run.returncode, shown))
            if run.returncode == 2:  # the cache was had; only the terminal is missing
                break
        found = [o for o in outcomes if o[1] == 7]
        self.assertTrue(found, "no limit gave exit code 7: %r" % outcomes[-5:])
        for kib, code, stdout in found:
            self.assertEqual(stdout, b"Not enough memory!\r\n", kib)  # the terminal ends lines so
        self.assertEqual(outcomes[-1][1], 2, outcomes[-5:])


if __name__ == "__main__":
    pt.main()
