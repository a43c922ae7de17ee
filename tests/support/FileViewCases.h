#pragma once
// The DOS file view as one table of cases, run against the fake machine (tests/platform) and
// against the real file view on a temporary host tree (tests/platform_real): a fake that
// behaved otherwise would let the unit tests pass over a fault of the real machine.
//
// Both build the same host tree, make its root the current directory and run every row. A path
// may name the tree's root absolutely: "{root}" stands for its DOS path ("C:\..."), "{/root}"
// for the same with '/' and no drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Machine.h"

namespace file_view_cases {

// Host paths below the tree's root, '/' between names; a path ending in '/' is a directory.
// Every file holds its own host path, so that what an open read tells which file it opened.
inline const std::vector<std::string> Tree = {
    "readme.txt",
    "a/readme.txt",
    "a/only.txt",
    "a/b/deep.txt",
    "a/b/ro.txt",
    "Long Directory Name/File.txt",
    "Long Directory Name/x.c",
    // Case twins: the first in byte order keeps the fitting form, the others take tails.
    "twins/README.TXT",
    "twins/Readme.txt",
    "twins/readme.txt",
    "archive.tar.gz",
    "my file.txt",
    "con.txt",
    ".profile",
    ".config/",
    "empty/",
    // For the 67-character rule: aliases of 7 and 8 characters.
    "deep/f.txt",
    "deep/sub4567/",
    "deep/sub45678/",
};

// Files of the tree that nobody may write.
inline const std::vector<std::string> ReadOnlyFiles = {"a/b/ro.txt"};
inline bool readOnly(const std::string& path) {
    return std::find(ReadOnlyFiles.begin(), ReadOnlyFiles.end(), path) != ReadOnlyFiles.end();
}

// Links to directories of the tree (name, target, both below the tree's root): never listed, but
// a path typed through one follows it.
inline const std::vector<std::pair<std::string, std::string>> DirectoryLinks = {
    {"linkdir", "a"},
    {"Link To Long", "Long Directory Name"},
};

struct Found {
    std::string name;
    std::uint8_t attribute = 0;
    bool operator==(const Found&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << f.name << "/" << std::hex << int{f.attribute} << std::dec;
}

constexpr std::uint8_t Dir = platform::Attr::directory;
constexpr std::uint8_t File = platform::Attr::archive;
constexpr std::uint8_t Hidden = platform::Attr::hidden;
constexpr std::uint8_t ReadOnly = platform::Attr::readOnly;
constexpr std::uint16_t Everything = 0x3F;
constexpr std::uint16_t NamesOnly = Everything | platform::FindNamesOnly;

// Find first with the path and mask, then find next to the end: its code and what it listed.
struct ListCase {
    std::string path;
    std::uint16_t mask;
    std::uint16_t code;  // of find first
    std::vector<Found> found;
};

// Open with the path and mode: its code and, when it opened, the host path of the file (its
// content).
struct OpenCase {
    std::string path;
    std::uint8_t mode;
    std::uint16_t code;
    std::string file;
};

inline std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

inline const std::vector<Found> DotEntries = {{".", Dir}, {"..", Dir}};
inline std::vector<Found> withDots(std::vector<Found> found) {
    found.insert(found.begin(), DotEntries.begin(), DotEntries.end());
    return found;
}

inline const std::vector<ListCase>& listCases() {
    namespace E = platform::DosError;
    const std::vector<Found> aTxt = {{"ONLY.TXT", File}, {"README.TXT", File}};
    const std::vector<Found> rootTxt = {
        {"CON~1.TXT", File}, {"MYFILE.TXT", File}, {"README.TXT", File}};
    // ".\" keeps the directory and lengthens the path as written: DEEP\ behind 54 characters
    // leaves 67 for SUB4567\ and 68 for SUB45678\, which is not listed.
    const std::string at59 = repeat(".\\", 27) + "DEEP\\";
    const std::string at57 = repeat(".\\", 26) + "DEEP\\";
    // The fixture's top directory, all of it.
    const std::vector<Found> everything = withDots({{"A", Dir},
                                                    {"ARCHIV~1.GZ", File},
                                                    {"CONFIG", Dir | Hidden},
                                                    {"CON~1.TXT", File},
                                                    {"DEEP", Dir},
                                                    {"EMPTY", Dir},
                                                    {"LONGDI~1", Dir},
                                                    {"MYFILE.TXT", File},
                                                    {"PROFILE", File | Hidden},
                                                    {"README.TXT", File},
                                                    {"TWINS", Dir}});
    static const std::vector<ListCase> cases = {
        // The order: "." and "..", then by alias; dot names hidden.
        {"*.*", Everything, 0, everything},
        // Names only: the same entries, without what only a stat of each file tells.
        {"*.*", NamesOnly, 0, everything},
        {"A\\B\\*.*", Everything, 0, withDots({{"DEEP.TXT", File}, {"RO.TXT", File | ReadOnly}})},
        {"A\\B\\*.*", NamesOnly, 0, withDots({{"DEEP.TXT", File}, {"RO.TXT", File}})},
        {"LINKDIR\\*.*", NamesOnly, 0,
         withDots({{"B", Dir}, {"ONLY.TXT", File}, {"README.TXT", File}})},
        // The mask: hidden entries and directories only when asked for.
        {"*.*",
         0,
         0,
         {{"ARCHIV~1.GZ", File}, {"CON~1.TXT", File}, {"MYFILE.TXT", File}, {"README.TXT", File}}},
        {"*.*", Dir, 0,
         withDots({{"A", Dir},
                   {"ARCHIV~1.GZ", File},
                   {"CON~1.TXT", File},
                   {"DEEP", Dir},
                   {"EMPTY", Dir},
                   {"LONGDI~1", Dir},
                   {"MYFILE.TXT", File},
                   {"README.TXT", File},
                   {"TWINS", Dir}})},
        // Separators: '\' and '/' alike; "." and ".."; any case; the drive.
        {"A\\*.TXT", Everything, 0, aTxt},
        {"A/*.TXT", Everything, 0, aTxt},
        {"a/*.txt", Everything, 0, aTxt},
        {"A\\B/..\\*.TXT", Everything, 0, aTxt},
        {".\\A\\.\\*.TXT", Everything, 0, aTxt},
        {"A\\B\\..\\..\\*.TXT", Everything, 0, rootTxt},
        {"C:A\\*.TXT", Everything, 0, aTxt},
        {"c:a/*.txt", Everything, 0, aTxt},
        {"{root}\\A\\*.TXT", Everything, 0, aTxt},
        {"{/root}/a/*.txt", Everything, 0, aTxt},
        {"{root}\\A\\..\\..\\{name}\\A\\*.TXT", Everything, 0, aTxt},
        // A link to a directory typed in the path is followed, and ".." goes back the way it
        // came; no listing shows the link, by its alias or its name.
        {"LINKDIR\\*.TXT", Everything, 0, aTxt},
        {"linkdir/*.*", Everything, 0,
         withDots({{"B", Dir}, {"ONLY.TXT", File}, {"README.TXT", File}})},
        {"LINKDIR\\B\\..\\..\\*.TXT", Everything, 0, rootTxt},
        {"link to long\\*.C", Everything, 0, {{"X.C", File}}},
        {"LINKTO~1\\*.C", Everything, 0, {{"X.C", File}}},
        {"LINK*.*", Everything, E::noMoreFiles, {}},
        {"C:*.TXT", Everything, 0, rootTxt},
        // Aliases and long names: a long name typed in full, in any case, names its directory.
        {"LONGDI~1\\*.*", Everything, 0, withDots({{"FILE.TXT", File}, {"X.C", File}})},
        {"long directory name\\*.C", Everything, 0, {{"X.C", File}}},
        {"Long Directory Name/F*.*", Everything, 0, {{"FILE.TXT", File}}},
        {"TWINS\\*.*", Everything, 0,
         withDots({{"README.TXT", File}, {"README~1.TXT", File}, {"README~2.TXT", File}})},
        {"TWINS\\README~2.TXT", Everything, 0, {{"README~2.TXT", File}}},
        // Matching is on the aliases, by the DOS rule.
        {"README.*", Everything, 0, {{"README.TXT", File}}},
        {"readme.txt", Everything, 0, {{"README.TXT", File}}},
        {"READ?.*", Everything, E::noMoreFiles, {}},
        {"*.GZ", Everything, 0, {{"ARCHIV~1.GZ", File}}},
        {"ARCHIVE.TAR.GZ", Everything, E::noMoreFiles, {}},
        {"*", Everything, 0,
         withDots({{"A", Dir},
                   {"CONFIG", Dir | Hidden},
                   {"DEEP", Dir},
                   {"EMPTY", Dir},
                   {"LONGDI~1", Dir},
                   {"PROFILE", File | Hidden},
                   {"TWINS", Dir}})},
        {"?", Everything, 0, {{".", Dir}, {"A", Dir}}},  // "?" takes the '.' of "." too
        {"A", 0, E::noMoreFiles, {}},
        {"EMPTY\\*.*", Everything, 0, DotEntries},
        {"EMPTY\\*.TXT", Everything, E::noMoreFiles, {}},
        // The 67-character rule: a subdirectory whose path would pass it is not listed.
        {at59 + "*.*", Everything, 0, withDots({{"F.TXT", File}, {"SUB4567", Dir}})},
        {at57 + "*.*", Everything, 0,
         withDots({{"F.TXT", File}, {"SUB4567", Dir}, {"SUB45678", Dir}})},
        {at59 + "SUB45678\\*.*", Everything, 0, DotEntries},  // not listed, still reachable
        // Errors: no match 18, the directory part missing 3.
        {"*.ZZZ", Everything, E::noMoreFiles, {}},
        {"MISSING\\*.*", Everything, E::pathNotFound, {}},
        {"MISSING/A/*.*", Everything, E::pathNotFound, {}},
        {"README.TXT\\*.*", Everything, E::pathNotFound, {}},
        {"A\\\\*.*", Everything, E::pathNotFound, {}},
        {"D:\\*.*", Everything, E::pathNotFound, {}},
        {"d:*.*", Everything, E::pathNotFound, {}},
        {"A:B\\*.*", Everything, E::pathNotFound, {}},
    };
    return cases;
}

inline const std::vector<OpenCase>& openCases() {
    namespace E = platform::DosError;
    static const std::vector<OpenCase> cases = {
        {"README.TXT", 0, 0, "readme.txt"},
        {"readme.txt", 0, 0, "readme.txt"},
        {"a/readme.txt", 0, 0, "a/readme.txt"},
        {"A\\README.TXT", 0, 0, "a/readme.txt"},
        {"C:A/ONLY.TXT", 0, 0, "a/only.txt"},
        {"{root}\\A\\B\\DEEP.TXT", 0, 0, "a/b/deep.txt"},
        {"{/root}/a/b/deep.txt", 0, 0, "a/b/deep.txt"},
        {"A\\..\\README.TXT", 0, 0, "readme.txt"},
        {".\\A\\B\\..\\ONLY.TXT", 0, 0, "a/only.txt"},
        // By alias, else by host name: exactly, else in any case.
        {"LONGDI~1\\FILE.TXT", 0, 0, "Long Directory Name/File.txt"},
        {"long directory name\\file.txt", 0, 0, "Long Directory Name/File.txt"},
        {"Long Directory Name/File.txt", 0, 0, "Long Directory Name/File.txt"},
        {"ARCHIV~1.GZ", 0, 0, "archive.tar.gz"},
        {"archive.tar.gz", 0, 0, "archive.tar.gz"},
        {"ARCHIVE.TAR.GZ", 0, 0, "archive.tar.gz"},
        {"LINKDIR\\B\\DEEP.TXT", 0, 0, "a/b/deep.txt"},
        {"Link To Long\\File.txt", 0, 0, "Long Directory Name/File.txt"},
        {"LINKDIR", 0, E::accessDenied, ""},
        {"LINKDIR\\MISSING.TXT", 0, E::fileNotFound, ""},
        {"my file.txt", 0, 0, "my file.txt"},
        {"MYFILE.TXT", 0, 0, "my file.txt"},
        {"CON~1.TXT", 0, 0, "con.txt"},
        {"con.txt", 0, 0, "con.txt"},
        {"PROFILE", 0, 0, ".profile"},
        {".profile", 0, 0, ".profile"},
        {"TWINS\\README~1.TXT", 0, 0, "twins/Readme.txt"},
        {"TWINS\\README~2.TXT", 0, 0, "twins/readme.txt"},
        // The alias comes first: a host name that is also another entry's alias opens that one.
        {"twins\\readme.txt", 0, 0, "twins/README.TXT"},
        // The access code: read only; the sharing bits do not matter.
        {"README.TXT", 0x40, 0, "readme.txt"},
        {"README.TXT", 1, E::accessDenied, ""},
        {"README.TXT", 2, E::accessDenied, ""},
        {"README.TXT", 3, 12, ""},
        // Errors: the last component missing 2; a directory of the path missing, a file used as
        // a directory, bad syntax 3; a directory is no file, 5.
        {"MISSING.TXT", 0, E::fileNotFound, ""},
        {"A\\MISSING.TXT", 0, E::fileNotFound, ""},
        {"MISSING\\README.TXT", 0, E::pathNotFound, ""},
        {"MISSING\\", 0, E::pathNotFound, ""},
        {"README.TXT\\X", 0, E::pathNotFound, ""},
        {"README.TXT\\", 0, E::pathNotFound, ""},
        {"A\\B\\DEEP.TXT\\..", 0, E::pathNotFound, ""},
        {"A\\\\ONLY.TXT", 0, E::pathNotFound, ""},
        {"D:\\README.TXT", 0, E::pathNotFound, ""},
        {"d:readme.txt", 0, E::pathNotFound, ""},
        {"A:README.TXT", 0, E::pathNotFound, ""},
        {"A\\ONLY.TXT:", 0, E::pathNotFound, ""},
        {"A", 0, E::accessDenied, ""},
        {"A\\", 0, E::accessDenied, ""},
        {".", 0, E::accessDenied, ""},
        {"", 0, E::accessDenied, ""},
        {"\\", 0, E::accessDenied, ""},
        {"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..", 0, E::accessDenied, ""},
    };
    return cases;
}

// The path of a row with the tree's root put in.
inline std::string placed(std::string path, const std::string& root) {
    const std::string slashRoot = [&] {
        std::string s = root.substr(2);  // without the drive
        for (char& c : s) {
            if (c == '\\') c = '/';
        }
        return s;
    }();
    const std::string name = root.substr(root.find_last_of('\\') + 1);
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{root}", root},
                                     {"{/root}", slashRoot},
                                     {"{name}", name}}) {
        for (std::size_t at = path.find(key); at != std::string::npos; at = path.find(key))
            path.replace(at, key.size(), value);
    }
    return path;
}

// Every row on the machine's DOS calls (anything with the Machine's find/open/read/close). root
// is the DOS path of the tree's root ("C:\..."), which is the current directory.
template <typename DosCalls>
void runAll(DosCalls& m, const std::string& root) {
    for (const ListCase& c : listCases()) {
        const std::string path = placed(c.path, root);
        SCOPED_TRACE("find " + path + " mask " + std::to_string(c.mask));
        platform::FindRecord r;
        std::vector<Found> found;
        const std::uint16_t code = m.findFirst(path, c.mask, r);
        EXPECT_EQ(code, c.code);
        if (code == 0) {
            found.push_back({r.name, r.attribute});
            while (m.findNext(r) == 0 && found.size() < 100) found.push_back({r.name, r.attribute});
        }
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(m.findNext(r), platform::DosError::noMoreFiles) << "the end stays the end";
    }
    for (const OpenCase& c : openCases()) {
        const std::string path = placed(c.path, root);
        SCOPED_TRACE("open " + path + " mode " + std::to_string(c.mode));
        std::uint16_t handle = 0;
        const std::uint16_t code = m.openFile(path, c.mode, handle);
        EXPECT_EQ(code, c.code);
        if (code != 0) continue;
        std::uint8_t buffer[256] = {};
        std::uint16_t got = 0;
        EXPECT_EQ(m.readFile(handle, buffer, got), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), got), c.file);
        EXPECT_EQ(m.closeFile(handle), 0);
    }

    // The handles: positions as DOS keeps them, the table of 15, closed handles.
    SCOPED_TRACE("handles");
    namespace E = platform::DosError;
    std::uint16_t handle = 0;
    ASSERT_EQ(m.openFile("README.TXT", 0, handle), 0);
    EXPECT_EQ(handle, 5);  // the first after the 5 standard devices
    std::uint32_t position = 0;
    EXPECT_EQ(m.seekFile(handle, 2, 0, position), 0);
    EXPECT_EQ(position, 10u);
    EXPECT_EQ(m.seekFile(handle, 0, -1, position), 0);  // not checked: wraps beyond the end
    EXPECT_EQ(position, 0xFFFFFFFFu);
    std::uint8_t buffer[16] = {};
    std::uint16_t got = 7;
    EXPECT_EQ(m.readFile(handle, buffer, got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(m.seekFile(handle, 1, -4, position), 0);
    EXPECT_EQ(position, 0xFFFFFFFBu);
    EXPECT_EQ(m.seekFile(handle, 3, 0, position), 1);  // no such origin: invalid function
    std::vector<std::uint16_t> handles{handle};
    for (int i = 1; i < 15; ++i) {
        EXPECT_EQ(m.openFile("A\\ONLY.TXT", 0, handle), 0);
        handles.push_back(handle);
    }
    EXPECT_EQ(m.openFile("A\\ONLY.TXT", 0, handle), E::tooManyOpenFiles);
    EXPECT_EQ(m.openFile("MISSING.TXT", 0, handle), E::tooManyOpenFiles);  // the table first
    for (const std::uint16_t h : handles) EXPECT_EQ(m.closeFile(h), 0);
    EXPECT_EQ(m.closeFile(handles.front()), E::invalidHandle);
    EXPECT_EQ(m.readFile(handles.front(), buffer, got), E::invalidHandle);
    EXPECT_EQ(m.seekFile(handles.front(), 0, 0, position), E::invalidHandle);
    for (const std::uint16_t h : {std::uint16_t{0}, std::uint16_t{4}, std::uint16_t{20}})
        EXPECT_EQ(m.closeFile(h), E::invalidHandle);
}

}  // namespace file_view_cases
