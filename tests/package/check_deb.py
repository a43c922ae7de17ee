"""check_deb.py BUILD CPACK: makes the .deb of the build, installs it with dpkg -i, checks its
files, runs the installed tfind in tmux (it must find its DOS directory beside itself), and
removes the package again. Needs root (dpkg -i into /usr); skipped otherwise."""
import glob
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
import harness  # noqa: E402

SKIP = 77
EXPECTED = ["/usr/bin/tfind", "/usr/libexec/tfind/FINDER.EXE", "/usr/libexec/tfind/SNDPLAY.EXE",
            "/usr/libexec/tfind/ERROR_QX.WAV", "/usr/libexec/tfind/CONFE_QX.WAV",
            "/usr/share/man/man1/tfind.1"]


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def main():
    build, cpack = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0:
        print("skipped: dpkg -i needs root")
        return SKIP
    if subprocess.run(["dpkg", "-s", "tfind"], capture_output=True).returncode == 0:
        print("skipped: a tfind package is installed on this machine already")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="tfind-deb-") as out:
        run(cpack, "-G", "DEB", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake"))
        debs = glob.glob(os.path.join(out, "tfind_*.deb"))
        assert len(debs) == 1, f"cpack made {debs}"
        print("package:", os.path.basename(debs[0]))
        run("dpkg", "-i", debs[0])
        try:
            listed = run("dpkg", "-L", "tfind").split("\n")
            print("files:\n  " + "\n  ".join(f for f in listed if os.path.isfile(f)))
            missing = [f for f in EXPECTED if f not in listed]
            assert not missing, f"not in the package: {missing}"
            version = run("/usr/bin/tfind", "--version").strip()
            assert version.startswith("tfind "), version
            check_runs("/usr/bin/tfind")
        finally:
            run("dpkg", "-r", "tfind")
    assert not os.path.exists("/usr/bin/tfind"), "dpkg -r left /usr/bin/tfind"
    print("ok")
    return 0


def check_runs(tfind):
    """The installed tfind opens the dialog and, on Esc, ends with 1 (nothing chosen)."""
    with harness.Tmux() as t:
        t.run(f"{tfind} -w ZZZ", env={"TFIND_DOS_DIR": ""})
        t.wait_for(lambda s: "Files found" in s and "Wildcard" in s, timeout=20)
        t.send_keys("Escape")
        status = t.wait_exit(timeout=20)
        assert status == 1, f"the installed tfind ended with {status}"


if __name__ == "__main__":
    sys.exit(main())
