"""check_deb.py SOURCE BUILD CMAKE CPACK: makes the .deb of the sources configured for /usr,
installs it with dpkg -i, checks its files, runs the installed tfind in tmux (it must find its
DOS directory beside itself) and a copy of it in a temporary directory (it must find the DOS
directory at the path compiled in from the prefix), and removes the package again. BUILD is used
when it is configured for /usr; otherwise a release build for /usr is made in BUILD/package-usr.
Needs root (dpkg -i into /usr); skipped otherwise."""
import fcntl
import glob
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
            "/usr/share/man/man1/tfind.1",
            # The shell integration: every file to source from share/tfind, and the completions
            # where each shell loads them by itself.
            "/usr/share/tfind/key-bindings.bash", "/usr/share/tfind/key-bindings.zsh",
            "/usr/share/tfind/key-bindings.fish", "/usr/share/tfind/completion.bash",
            "/usr/share/tfind/_tfind", "/usr/share/tfind/tfind.fish",
            "/usr/share/bash-completion/completions/tfind", "/usr/share/zsh/site-functions/_tfind",
            "/usr/share/fish/vendor_completions.d/tfind.fish"]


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
        run("dpkg", "-i", debs[0])
        try:
            listed = run("dpkg", "-L", "tfind").split("\n")
            print("files:\n  " + "\n  ".join(f for f in listed if os.path.isfile(f)))
            missing = [f for f in EXPECTED if f not in listed]
            assert not missing, f"not in the package: {missing}"
            version = run("/usr/bin/tfind", "--version").strip()
            assert version.startswith("tfind "), version
            check_runs("/usr/bin/tfind")
            check_copy_runs("/usr/bin/tfind")
        finally:
            run("dpkg", "-r", "tfind")
    assert not os.path.exists("/usr/bin/tfind"), "dpkg -r left /usr/bin/tfind"
    print("ok")
    return 0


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
