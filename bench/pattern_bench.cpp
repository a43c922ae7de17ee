// The pattern search alone, the previous Horspool search against the current one, on the files
// of a tree read into memory and searched as the content scan searches them: blocks of 16384
// bytes, the last 40 bytes of each carried in front of the next, the file given up at its first
// match. Prints MB/s of bytes searched (up to the end of the first match of a file) for each,
// timing the calls of the search only.
//
//   pattern_bench DIR SUFFIX [PATTERN...]      e.g. pattern_bench /srv/t/l .c PM_RESUME
//
// Without patterns it runs a fixed set: one character common and one rare, a kernel macro, words,
// and two of 40 characters. Both searches must agree on every block; a difference is reported and
// fails the run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "messages/TextHelpers.h"
#include "tests/messages/PreviousFindPattern.h"

namespace {

constexpr std::size_t Block_bytes = 16384;
constexpr std::size_t Carry_bytes = 40;
constexpr int Rounds = 5;

using Search = std::int16_t (*)(const std::uint8_t*, std::uint16_t, std::uint16_t,
                                std::string_view);

struct Corpus {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> fileEnds;  // offset past each file's last byte
};

Corpus readTree(const std::filesystem::path& dir, std::string_view suffix) {
    Corpus corpus;
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error) && !it->is_symlink(error) &&
            it->path().native().ends_with(suffix)) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        corpus.bytes.insert(corpus.bytes.end(), std::istreambuf_iterator<char>(in),
                            std::istreambuf_iterator<char>());
        corpus.fileEnds.push_back(corpus.bytes.size());
    }
    return corpus;
}

struct Outcome {
    std::size_t searched_bytes = 0;
    std::size_t filesFound = 0;
    std::uint64_t checksum = 0;  // the results of every call, to compare the two searches
    double searching_s = 0;
};

// fileContains over memory: the same blocks, the same carry, the same calls. Only the calls are
// timed; the copy into the buffer stands for the read, which leaves the block in the cache too.
Outcome scan(const Corpus& corpus, std::string_view pattern, Search search) {
    using Clock = std::chrono::steady_clock;
    Outcome out;
    const std::size_t m = std::min<std::size_t>(pattern.size(), Carry_bytes);
    std::vector<std::uint8_t> buffer(Carry_bytes + Block_bytes);
    std::uint8_t carry[Carry_bytes] = {};
    Clock::duration searching{};
    std::size_t fileStart = 0;
    for (const std::size_t fileEnd : corpus.fileEnds) {
        std::size_t at = fileStart;
        std::int16_t found = -1;
        while (at < fileEnd && found == -1) {
            const std::size_t got = std::min(Block_bytes, fileEnd - at);
            const bool first = at == fileStart;
            const std::size_t front = first ? 0 : Carry_bytes;
            std::memcpy(buffer.data() + front, corpus.bytes.data() + at, got);
            if (!first) std::memcpy(buffer.data(), carry, Carry_bytes);
            const std::size_t valid = front + got;
            if (got >= Carry_bytes) {
                std::memcpy(carry, buffer.data() + valid - Carry_bytes, Carry_bytes);
            }
            const auto began = Clock::now();
            found = search(buffer.data(), 0, static_cast<std::uint16_t>(valid), pattern);
            searching += Clock::now() - began;
            out.checksum = out.checksum * 31 + static_cast<std::uint64_t>(found + 1);
            out.searched_bytes += found == -1 ? valid : static_cast<std::size_t>(found) + m;
            at += got;
        }
        if (found != -1) ++out.filesFound;
        fileStart = fileEnd;
    }
    out.searching_s = std::chrono::duration<double>(searching).count();
    return out;
}

// The best of Rounds scans.
double searchSeconds(const Corpus& corpus, std::string_view pattern, Search search) {
    double best = 0;
    for (int round = 0; round < Rounds; ++round) {
        const double took = scan(corpus, pattern, search).searching_s;
        if (round == 0 || took < best) best = took;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR SUFFIX [PATTERN...]\n", argv[0]);
        return 2;
    }
    const Corpus corpus = readTree(argv[1], argv[2]);
    if (corpus.bytes.empty()) {
        std::fprintf(stderr, "pattern_bench: no %s files below %s\n", argv[2], argv[1]);
        return 2;
    }
    std::vector<std::string> patterns(argv + 3, argv + argc);
    if (patterns.empty()) {
        patterns = {"Q",
                    "$",
                    "PM_RESUME",
                    "pm_runtime",
                    "spinlock",
                    "if (unlikely(!dev))",
                    "static const struct file_operations fops",
                    "EXPORT_SYMBOL_GPL(platform_device_unregi"};
    }
    std::printf("%zu files, %.1f MB; best of %d runs\n", corpus.fileEnds.size(),
                static_cast<double>(corpus.bytes.size()) / 1e6, Rounds);
    int status = 0;
    for (const std::string& pattern : patterns) {
        const Outcome previous = scan(corpus, pattern, previousFindPattern);
        const Outcome current = scan(corpus, pattern, findPattern);
        if (previous.checksum != current.checksum || previous.filesFound != current.filesFound) {
            std::printf("%-42s the two searches differ\n", pattern.c_str());
            status = 1;
            continue;
        }
        const double mb = static_cast<double>(current.searched_bytes) / 1e6;
        const double before = mb / searchSeconds(corpus, pattern, previousFindPattern);
        const double after = mb / searchSeconds(corpus, pattern, findPattern);
        std::printf("%-42s %5zu files  previous %7.0f MB/s  current %7.0f MB/s  x%.1f\n",
                    ("\"" + pattern + "\"").c_str(), current.filesFound, before, after,
                    after / before);
    }
    return status;
}
