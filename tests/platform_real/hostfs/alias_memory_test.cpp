// The memory of the aliases given, on listings of a temporary directory whose names change:
// against the rule written out plainly (the names kept keep their aliases, a newcomer takes
// the first alias given to none), on names that the packed form of the memory must keep apart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/real/hostfs/AliasMemory.h"

namespace {

namespace fs = std::filesystem;
using platform::DosAlias;
using platform::makeAliases;
using platform::listing::AliasMemory;
using platform::listing::Listing;

std::vector<DosAlias> aliasesOf(const std::vector<std::string>& names,
                                const std::vector<DosAlias>& taken = {}) {
    const std::vector<std::string_view> views(names.begin(), names.end());
    return makeAliases(views, taken);
}

class AliasMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/amXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // The directory's names now, through the memory: host name to alias.
    std::map<std::string, std::string> listed(AliasMemory& memory) {
        const int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        fstat(fd, &st);
        last_ =
            memory.apply(AliasMemory::Root, platform::listing::readListing(fd, st, 0, scratch_));
        close(fd);
        std::map<std::string, std::string> out;
        for (const auto* part : {&last_->entries, &last_->hidden}) {
            for (const auto& e : *part) out[std::string(last_->hostName(e))] = e.alias.view();
        }
        return out;
    }

    std::string root_;
    platform::listing::ListingScratch scratch_;
    std::shared_ptr<const Listing> last_;
};

TEST_F(AliasMemoryTest, NamesKeepTheirAliasesThroughChanges) {
    const std::string longest(255, 'x');
    struct Case {
        const char* what;
        std::vector<std::string> before;
        std::vector<std::string> added;
        std::vector<std::string> removed;
    };
    const Case cases[] = {
        {"names that begin alike, and names that are the beginning of others",
         {"a", "ab", "abc", "abcd", "abcdefghij.txt", "abcdefghi.txt", "abcdefgh.txt"},
         {"abcdefgha.txt", "aa"},
         {"ab"}},
        {"the longest names, alike but for their last byte",
         {longest, longest.substr(0, 254) + "y", longest.substr(0, 254) + "z"},
         {longest.substr(0, 254) + "w"},
         {}},
        {"names beyond ASCII and case twins",
         {"caf\xc3\xa9.txt", "caf\xc3\xa8.txt", "readme.txt", "longname_b.txt"},
         {"README.TXT", "longname_a.txt", "caf\xc3\xa0.txt"},
         {"readme.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_);
        fs::create_directory(root_);
        for (const std::string& name : c.before) std::ofstream(root_ + "/" + name) << name;
        AliasMemory memory;
        const std::map<std::string, std::string> first = listed(memory);
        ASSERT_EQ(first.size(), c.before.size());

        for (const std::string& name : c.added) std::ofstream(root_ + "/" + name) << name;
        for (const std::string& name : c.removed) fs::remove(root_ + "/" + name);
        std::vector<DosAlias> taken;
        for (const DosAlias& a : aliasesOf(c.before)) taken.push_back(a);
        const std::vector<DosAlias> fresh = aliasesOf(c.added, taken);
        std::map<std::string, std::string> expected;
        for (const auto& [name, alias] : first) {
            if (std::count(c.removed.begin(), c.removed.end(), name) == 0) expected[name] = alias;
        }
        for (std::size_t i = 0; i < c.added.size(); ++i) expected[c.added[i]] = fresh[i].view();
        EXPECT_EQ(listed(memory), expected);
        // Read again with nothing changed: the same aliases, also for the names gone.
        EXPECT_EQ(listed(memory), expected);
        for (const std::string& name : c.removed) {
            std::ofstream(root_ + "/" + name) << name;
            expected[name] = first.at(name);
        }
        EXPECT_EQ(listed(memory), expected) << "a name back has its alias back";
    }
}

// A directory read again with the names it had is shown as read: no copy is made for it.
TEST_F(AliasMemoryTest, AnUnchangedDirectoryIsTakenAsRead) {
    for (const char* name : {"longname_b.txt", "longname_c.txt", "readme.txt"})
        std::ofstream(root_ + "/" + name) << name;
    AliasMemory memory;
    listed(memory);
    const int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    fstat(fd, &st);
    const auto again = platform::listing::readListing(fd, st, 0, scratch_);
    close(fd);
    EXPECT_EQ(memory.apply(AliasMemory::Root, again), again);
    // The same names at another path are another directory's.
    const AliasMemory::Directory elsewhere = memory.directory(AliasMemory::Root, "elsewhere");
    EXPECT_NE(elsewhere, AliasMemory::Root);
    EXPECT_EQ(memory.directory(AliasMemory::Root, "elsewhere"), elsewhere);
    EXPECT_NE(memory.directory(elsewhere, "elsewhere"), elsewhere);
}

}  // namespace
