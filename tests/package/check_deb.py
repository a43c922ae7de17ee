"""check_deb.py SOURCE BUILD CMAKE CPACK: makes the .deb of the sources configured for /usr, holds
it to lintian (no error, no warning, none of the hardening notes), installs it with dpkg -i,
checks its files, runs the installed tfind in tmux (it must find its DOS directory beside itself)
and a copy of it in a temporary directory (it must find the DOS directory at the path compiled in
from the prefix), has a zsh with nothing but compinit complete its options, and removes the
package again. BUILD is used
when it is configured for /usr; otherwise a release build for /usr is made in BUILD/package-usr.
Needs root (dpkg -i into /usr); skipped otherwise."""
import fcntl
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
import harness  # noqa: E402

SKIP = 77
PREFIX = "/usr"
EXPECTED = ["/usr/bin/tfind", "/usr/libexec/tfind/FINDER.EXE", "/usr/libexec/tfind/SNDPLAY.EXE",
            "/usr/libexec/tfind/ERROR_QX.WAV", "/usr/libexec/tfind/CONFE_QX.WAV",
            "/usr/share/man/man1/tfind.1.gz",
            "/usr/share/doc/tfind/copyright", "/usr/share/doc/tfind/changelog.gz",
            # The shell integration: every file to source from share/tfind, and the completions
            # where each shell loads them by itself.
            "/usr/share/tfind/key-bindings.bash", "/usr/share/tfind/key-bindings.zsh",
            "/usr/share/tfind/key-bindings.fish", "/usr/share/tfind/completion.bash",
            "/usr/share/tfind/_tfind", "/usr/share/tfind/tfind.fish",
            # Debian's zsh has vendor-completions on its fpath, not site-functions.
            "/usr/share/bash-completion/completions/tfind", "/usr/share/zsh/vendor-completions/_tfind",
            "/usr/share/fish/vendor_completions.d/tfind.fish",
            # The editor and file manager hooks.
            "/usr/share/tfind/tfind.vim", "/usr/share/tfind/mc.menu"]


def run(*args, **kw):
    r = subprocess.run(args, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        # What the command said, not only its status: a failure here is otherwise blind.
        raise AssertionError(f"{' '.join(args)} ended with {r.returncode}: {r.stderr.strip() or r.stdout.strip()}")
    return r.stdout


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            m = re.match(rf"{re.escape(name)}:[A-Z]+=(.*)$", line.rstrip("\n"))
            if m:
                return m.group(1)
    return ""


def package_build(source, build, cmake):
    """A build directory configured for /usr: the package's tfind has its DOS directory's path
    compiled in from the prefix, so the package must be made from such a build."""
    if os.path.realpath(cache_value(build, "CMAKE_INSTALL_PREFIX")) == PREFIX:
        return build
    own = os.path.join(build, "package-usr")
    configure = [cmake, "-S", source, "-B", own, "-G", cache_value(build, "CMAKE_GENERATOR"),
                 "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_INSTALL_PREFIX={PREFIX}",
                 "-DTFIND_TESTS=OFF", "-DTFIND_BENCH=OFF"]
    for compiler in ("CMAKE_C_COMPILER", "CMAKE_CXX_COMPILER"):
        if cache_value(build, compiler):
            configure.append(f"-D{compiler}={cache_value(build, compiler)}")
    run(*configure)
    run(cmake, "--build", own, "-j", str(min(8, os.cpu_count() or 1)))
    return own


# The package lands in /usr, which every build on the machine shares: test runs of other build
# trees wait for each other here (ctest's RESOURCE_LOCK holds within one run only).
MACHINE_LOCK = "/var/lock/tfind-package-test.lock"


def main():
    source, build, cmake, cpack = sys.argv[1:5]
    if os.geteuid() != 0:
        print("skipped: dpkg -i needs root")
        return SKIP
    with open(MACHINE_LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return check_package(source, build, cmake, cpack)


def check_package(source, build, cmake, cpack):
    if subprocess.run(["dpkg", "-s", "tfind"], capture_output=True).returncode == 0:
        print("skipped: a tfind package is installed on this machine already")
        return SKIP
    packaged = package_build(source, build, cmake)
    with tempfile.TemporaryDirectory(prefix="tfind-deb-") as out:
        run(cpack, "-G", "DEB", "-B", out, "--config", os.path.join(packaged, "CPackConfig.cmake"))
        debs = glob.glob(os.path.join(out, "tfind_*.deb"))
        assert len(debs) == 1, f"cpack made {debs}"
        print("package:", os.path.basename(debs[0]))
        check_lintian(debs[0])
        run("dpkg", "-i", debs[0])
        try:
            listed = run("dpkg", "-L", "tfind").split("\n")
            print("files:\n  " + "\n  ".join(f for f in listed if os.path.isfile(f)))
            missing = [f for f in EXPECTED if f not in listed]
            assert not missing, f"not in the package: {missing}"
            version = run("/usr/bin/tfind", "--version").strip()
            assert version.startswith("tfind "), version
            check_documents(version.split()[1])
            check_runs("/usr/bin/tfind")
            check_copy_runs("/usr/bin/tfind")
            check_zsh_completes()
        finally:
            run("dpkg", "-r", "tfind")
    assert not os.path.exists("/usr/bin/tfind"), "dpkg -r left /usr/bin/tfind"
    print("ok")
    return 0


# The notes lintian gives as information that a build flag or the strip of the install removes:
# each of them back is a step of the build lost.
FIXED_NOTES = ("hardening-no-relro", "hardening-no-bindnow", "hardening-no-fortify-functions",
               "binary-has-unneeded-section")


def check_lintian(deb):
    if shutil.which("lintian") is None:
        raise AssertionError("lintian is not installed (scripts/setup.sh installs it)")
    # lintian exits non-zero for errors only, and may say things that are no tags (as root, that
    # it runs as root): the tags are read from its output.
    r = subprocess.run(["lintian", "--display-info", "--pedantic", deb], capture_output=True, text=True)
    tags = [l for l in r.stdout.splitlines() if re.match(r"[EWIPX]: ", l)]
    print("lintian:\n  " + ("\n  ".join(tags) if tags else "(nothing)"))
    failed = [l for l in tags if l[0] in "EW" or any(f": {note}" in l for note in FIXED_NOTES)]
    assert not failed, "lintian:\n" + "\n".join(failed)
    assert r.returncode == 0, f"lintian ended with {r.returncode}: {r.stderr}"


def check_documents(version):
    """The changelog's latest entry is the packaged version; the copyright names the licence."""
    with gzip.open("/usr/share/doc/tfind/changelog.gz", "rt") as f:
        first = f.readline()
    assert first.startswith(f"tfind ({version}) "), f"the changelog's latest entry: {first!r}, the version {version}"
    with open("/usr/share/doc/tfind/copyright") as f:
        assert re.search(r"^License: Expat$", f.read(), re.M), "the copyright file names no licence"


def check_zsh_completes():
    """zsh as Debian ships it, started with nothing of the user's and compinit alone, completes
    tfind's options from the package's completion."""
    with harness.Tmux() as t:
        t.run("zsh -f -i", env={"PS1": "%% ", "HOME": t.dir})
        t.wait_for("%")
        # -D: no dump file; -u: no question about the directories' owners.
        t.type("autoload -Uz compinit && compinit -u -D && print compinit-''done")
        t.send_keys("Enter")
        t.wait_for("compinit-done")
        t.type("tfind --")
        t.send_keys("Tab")
        t.wait_for(lambda s: "--wildcard" in s and "--print0" in s and "--version" in s)


def check_runs(tfind):
    """The tfind opens the dialog and, on Esc, ends with 1 (nothing chosen)."""
    with harness.Tmux() as t:
        err = t.path("err")
        t.run(f"{tfind} -w ZZZ 2> {err}", env={"TFIND_DOS_DIR": ""})
        said = lambda: os.path.exists(err) and os.path.getsize(err) > 0  # noqa: E731
        t.wait_for(lambda s: "Files found" in s and "Wildcard" in s or said(), timeout=20)
        t.send_keys("Escape")
        status = t.wait_exit(timeout=20)
        with open(err) as f:
            assert status == 1, f"{tfind} ended with {status}: {f.read()}"


def check_copy_runs(tfind):
    """A copy of the installed tfind, where nothing is beside it, finds the DOS directory at the
    path compiled in from the prefix."""
    with tempfile.TemporaryDirectory(prefix="tfind-copy-") as top:
        bin_dir = os.path.join(top, "bin")
        os.mkdir(bin_dir)
        copy = shutil.copy(tfind, bin_dir)
        for beside in ("libexec", "dos"):
            assert not os.path.exists(os.path.join(top, beside)), f"{top}/{beside} is there"
        check_runs(copy)


if __name__ == "__main__":
    sys.exit(main())
