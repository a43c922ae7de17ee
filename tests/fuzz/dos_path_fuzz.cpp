// DOS path resolution on a small fixed tree: whatever the path, resolution does not crash, gives
// a plain host path (no "." or ".." left) that is the physical one up to the links to
// directories the path named, stays below the working directory unless the path is absolute,
// climbs with ".." or names such a link, and maps back through the reverse mapping. find
// first/next on the same path does not crash either.
//
// Input: a DOS path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/real/dos/DosFileView.h"
#include "platform/real/machine/HostDrive.h"

namespace {

// The tree lives as long as the process and is removed when it ends.
struct TempTree {
    std::string root;
    ~TempTree() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
};
TempTree Tree;

std::string makeTree() {
    char base[] = "/tmp/dpXXXXXX";  // 8.3: its alias cannot shift under parallel tests
    if (mkdtemp(base) == nullptr) __builtin_trap();
    char real[PATH_MAX];
    if (realpath(base, real) == nullptr) __builtin_trap();
    const std::string root = real;
    Tree.root = root;
    const auto file = [&](const std::string& path) {
        const int fd = open((root + "/" + path).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    };
    for (const char* d :
         {"/work", "/work/Long Directory Name", "/work/sub", "/work/sub/deeper", "/other"}) {
        mkdir((root + d).c_str(), 0755);
    }
    for (const char* f :
         {"work/a.txt", "work/README.TXT", "work/Readme.txt", "work/sub/x.c",
          "work/Long Directory Name/File.txt", "work/sub/deeper/.hidden", "other/secret"}) {
        file(f);
    }
    // Links that would leave the tree if they were followed as directories.
    const auto link = [&](const char* target, const std::string& path) {
        if (symlink(target, (root + path).c_str()) != 0) __builtin_trap();
    };
    link("/", "/work/toroot");
    link("../other", "/work/sub/up");
    link("missing", "/work/dangling");
    link("a.txt", "/work/linkfile");
    return root + "/work";
}

bool isPlainAbsolute(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool isRelative(std::string_view dosPath) {
    if (dosPath.size() >= 2 && dosPath[1] == ':') dosPath.remove_prefix(2);
    return dosPath.empty() || (dosPath.front() != '\\' && dosPath.front() != '/');
}

// Whether a directory of the host path is a link (one the DOS path named).
bool crossesLink(std::string_view host) {
    for (std::size_t slash = host.find('/', 1); slash != std::string_view::npos;
         slash = host.find('/', slash + 1)) {
        struct stat st {};
        if (lstat(std::string(host.substr(0, slash)).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return true;
    }
    return false;
}

bool climbs(std::string_view dosPath) {
    std::size_t start = 0;
    while (start <= dosPath.size()) {
        std::size_t end = dosPath.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = dosPath.size();
        if (dosPath.substr(start, end - start).find("..") != std::string_view::npos) return true;
        start = end + 1;
    }
    return false;
}

void check(platform::DosFileView& view, const std::string& tree, std::string_view dosPath) {
    std::string host;
    const std::uint16_t code = view.resolve(dosPath, host);
    if (code != 0 && code != platform::DosError::fileNotFound &&
        code != platform::DosError::pathNotFound) {
        __builtin_trap();
    }
    if (code == 0) {
        if (!isPlainAbsolute(host)) __builtin_trap();
        // Every directory crossed is a real one or a link to one: the path is its own physical
        // form but for those links, up to a last component that may be a link to a file.
        const std::size_t slash = host.rfind('/');
        const std::string parent = slash == 0 ? "/" : host.substr(0, slash);
        char real[PATH_MAX];
        if (realpath(parent.c_str(), real) == nullptr) __builtin_trap();
        const bool linked = crossesLink(host);
        if (parent != real && !linked) __builtin_trap();
        struct stat st {};
        if (stat(host.c_str(), &st) != 0) __builtin_trap();
        if (isRelative(dosPath) && !climbs(dosPath) && !linked &&
            host.compare(0, tree.size(), tree) != 0)
            __builtin_trap();
        const std::string dos = view.toDosPath(host);
        if (!dos.empty()) {
            std::string back;
            if (view.resolve(dos, back) != 0 || back != host) __builtin_trap();
        }
    }

    platform::FindRecord record;
    int entries = 0;
    for (auto c = view.findFirst(dosPath, 0x3F, record); c == 0 && entries < 64;
         c = view.findNext(record)) {
        if (record.name[12] != '\0') __builtin_trap();
        ++entries;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string tree = makeTree();
    static platform::HostDrive drive;
    platform::DosFileView& view = drive.view();
    const std::string_view dosPath(reinterpret_cast<const char*>(data), size);
    // The tree is the working directory only while one input runs: the fuzzer itself reads its
    // corpus and writes its findings relative to where it was started.
    const int started = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (started < 0 || chdir(tree.c_str()) != 0) __builtin_trap();
    check(view, tree, dosPath);
    if (fchdir(started) != 0) __builtin_trap();
    close(started);
    return 0;
}
