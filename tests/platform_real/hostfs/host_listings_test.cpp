// The host's reads of whole directories, as the store asks for them: a directory that is no
// longer where the store saw it is not read, rather than listed as an empty one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/real/hostfs/DirectoryReader.h"
#include "platform/real/hostfs/Listing.h"
#include "tests/platform_real/support/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

TEST(HostListings, ADirectoryGoneSinceItsStatIsNotRead) {
    const test_support::TemporaryDirectory temporary{"hl"};
    const std::string& root = temporary.path();
    ASSERT_FALSE(root.empty());
    fs::create_directories(root + "/d");
    std::ofstream(root + "/d/f.txt") << "x";
    std::ofstream(root + "/file") << "x";
    fs::create_directories(root + "/elsewhere");
    const int parent = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);

    platform::listing::ListingContext context;
    platform::HostListings listings{context};
    struct stat st {};
    ASSERT_EQ(::fstatat(parent, "d", &st, AT_SYMLINK_NOFOLLOW), 0);
    const std::string hostPath = root + "/d";
    const auto read = [&] {
        return listings.read({-1, st, hostPath, parent, "d", false}, platform::ListingUse::find);
    };
    ASSERT_NE(read(), nullptr);
    EXPECT_EQ(read()->entries.size(), 1u);

    // Its name gone, then a file's, then a link's.
    fs::rename(root + "/d", root + "/old");
    EXPECT_EQ(read(), nullptr) << "gone";
    fs::rename(root + "/file", root + "/d");
    EXPECT_EQ(read(), nullptr) << "a file";
    fs::remove(root + "/d");
    fs::create_directory_symlink(root + "/elsewhere", root + "/d");
    EXPECT_EQ(read(), nullptr) << "a link";

    ::close(parent);
}

}  // namespace
