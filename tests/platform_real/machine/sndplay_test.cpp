// The sound player and its cues: the generated WAV files, the parser the player trusts with any
// file, and SNDPLAY.EXE itself on a pseudo-terminal, where the bell it rings can be read.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/LaunchTokens.h"
#include "platform/real/dos/DosFileView.h"
#include "platform/real/machine/HostDrive.h"
#include "sndplay/WaveFile.h"

namespace {

namespace fs = std::filesystem;

// The build's DOS directory: beside the tests directory of the build tree.
fs::path dosDirectory() {
    // The environment variable takes precedence, for running the tests against another directory.
    if (const char* dir = std::getenv("TFIND_DOS_DIR")) return dir;
    // The link names the running test program. The first parent_path drops its file name and the
    // second its directory, so /b/tests/t leads to /b/dos.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "dos";
}

// A file that cannot be opened yields an empty vector, which parseWave refuses, so a missing file
// shows up as a failed parse.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two bytes per frame holds only for mono 16-bit sound, so callers check or know the format first.
// The cast restores the sign: 0xFC18 reads as -1000.
std::int16_t sampleAt(const sndplay::WaveSound& sound, std::size_t frame) {
    return static_cast<std::int16_t>(sndplay::wave::le16(sound.frames, frame * 2));
}

TEST(SoundCues, AreShortDistinctMonoPcmWithoutClicks) {
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* name : {"ERROR_QX.WAV", "CONFE_QX.WAV"}) {
        SCOPED_TRACE(name);
        // Both files are kept so that their bytes can be compared after the loop.
        files.push_back(readBytes(dosDirectory() / name));
        const auto sound = sndplay::parseWave(files.back());
        ASSERT_TRUE(sound.has_value()) << "run the build first: " << dosDirectory();
        EXPECT_EQ(sound->channels, 1);
        EXPECT_EQ(sound->bitsPerSample, 16);
        EXPECT_EQ(sound->sampleRate_hz, 22050u);
        // At 22,050 frames a second the limits of 0.2 and 0.4 seconds mean 4,410 to 8,820 frames.
        const double length_s = static_cast<double>(sound->frameCount()) / 22050.0;
        EXPECT_GE(length_s, 0.2);
        EXPECT_LE(length_s, 0.4);
        // Faded in and out: the first and last samples are near silence, the middle is not.
        constexpr int quiet = 200;
        // A sound that starts or stops far from zero makes an audible click; 200 is under one
        // percent of full scale.
        EXPECT_LT(std::abs(sampleAt(*sound, 0)), quiet);
        EXPECT_LT(std::abs(sampleAt(*sound, sound->frameCount() - 1)), quiet);
        std::int16_t peak = 0;
        for (std::size_t i = 0; i < sound->frameCount(); ++i)
            peak = std::max<std::int16_t>(peak, sampleAt(*sound, i));
        // Full scale is 32,767, so the peak must lie between roughly 12 and 49 percent of it.
        EXPECT_GT(peak, 4000);
        EXPECT_LT(peak, 16000) << "a cue, not a blast";
    }
    EXPECT_NE(files[0], files[1]);
}

// A valid file to spoil: 4 frames of mono 16-bit PCM.
std::vector<std::uint8_t> goodWave() {
    // Encoded, this is a 44-byte header and 8 bytes of samples; the offsets in the parser tests
    // rely on that layout.
    const std::int16_t samples[] = {0, 1000, -1000, 0};
    return sndplay::encodeWave(samples, 22050);
}

TEST(WaveParser, RefusesWhatItCannotPlay) {
    struct Case {
        const char* what;
        std::size_t offset;  // byte to overwrite, or npos
        std::uint8_t value;
        std::size_t keep;    // bytes kept from the start
        std::size_t frames;  // 0: refused
    };
    // The same value serves two fields: as an offset it means overwrite nothing, as a length it
    // means keep the whole file.
    constexpr std::size_t npos = static_cast<std::size_t>(-1);
    constexpr std::size_t all = npos;
    // The format chunk starts at 12 with its size at 16, the format code at 20, channels at 22,
    // rate at 24, block size at 32 and bits at 34; the data chunk starts at 36. Clearing byte 25
    // turns 22,050 (0x5622) into 34 Hz. A file cut inside its data still plays its whole frames: 7
    // bytes give 3, while 1 byte gives none and is refused.
    const std::vector<Case> cases{
        {"valid", npos, 0, all, 4},
        {"empty", npos, 0, 0, 0},
        {"only the RIFF header", npos, 0, 12, 0},
        {"not RIFF", 0, 'X', all, 0},
        {"not WAVE", 8, 'X', all, 0},
        {"fmt renamed: no format before the data", 12, 'x', all, 0},
        {"compressed format", 20, 2, all, 0},
        {"no channels", 22, 0, all, 0},
        {"three channels", 22, 3, all, 0},
        {"rate below 4000 Hz", 25, 0, all, 0},
        {"24 bits", 34, 24, all, 0},
        {"block size not that of a frame", 32, 4, all, 0},
        {"format chunk too short", 16, 8, all, 0},
        {"chunk size beyond the file", 19, 0x7F, all, 0},
        {"no data chunk", 36, 'x', all, 0},
        {"data cut to three and a half frames", npos, 0, 44 + 7, 3},
        {"data cut to half a frame", npos, 0, 44 + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = goodWave();
        if (c.offset != npos) bytes[c.offset] = c.value;
        // Skipped for whole files, since resizing to the largest size_t would throw.
        if (c.keep != all) bytes.resize(c.keep);
        const auto sound = sndplay::parseWave(bytes);
        if (c.frames == 0) {
            EXPECT_FALSE(sound.has_value());
        } else {
            ASSERT_TRUE(sound.has_value());
            EXPECT_EQ(sound->frameCount(), c.frames);
        }
    }
}

TEST(WaveParser, SkipsOtherChunksBeforeTheData) {
    std::vector<std::uint8_t> bytes = goodWave();
    // A LIST chunk of odd size (padded) between the format and the data.
    const std::vector<std::uint8_t> list{'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // Offset 36 is where the data chunk began. The list holds 3 bytes and one of padding; a parser
    // that ignored the padding would look for the next chunk one byte too early. The RIFF size at
    // offset 4 is not updated, so the parser must not depend on it.
    bytes.insert(bytes.begin() + 36, list.begin(), list.end());
    const auto sound = sndplay::parseWave(bytes);
    ASSERT_TRUE(sound.has_value());
    EXPECT_EQ(sound->frameCount(), 4u);
    EXPECT_EQ(sampleAt(*sound, 1), 1000);
}

// An exit status of -1 means that no child was started.
struct PlayerRun {
    int exitStatus = -1;
    std::string terminal;  // everything the player wrote to its terminal
};

// Runs SNDPLAY.EXE with its controlling terminal on a fresh pseudo-terminal.
PlayerRun runPlayer(const std::vector<std::string>& arguments, const std::string& alsaConfig) {
    const std::string program = (dosDirectory() / "SNDPLAY.EXE").string();
    // The pointers refer to program and to the caller's strings, which must outlive the exec. The
    // casts are needed because execv takes non-const pointers, though it does not change the text.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    PlayerRun run;
    int master = -1;
    // forkpty gives the child a new session with the terminal as its controlling terminal and its
    // standard input, output and error, so error messages are captured too. The ALSA setting is
    // made in the child and leaves the test process alone. If exec fails, the child exits with
    // 127, which no test accepts.
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return run;
    if (child == 0) {
        ::setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    char buffer[256];
    // Output is drained before waiting for the child, so a player with much to write cannot block
    // on a full terminal. There is no time limit: the loop lasts until the player's side closes.
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            run.terminal.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO: the player has ended and its side of the terminal is closed
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
    // Death by a signal becomes 128 plus its number, as in a shell, so SIGALRM gives 142 and
    // cannot pass for a normal exit.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

class SoundPlayerTest : public ::testing::Test {
protected:
    SoundPlayerTest() {
        std::string pattern = (fs::temp_directory_path() / "spXXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why the pattern is a writable
        // string.
        dir_ = mkdtemp(pattern.data());
        // A PCM device that opens and plays into nothing.
        std::ofstream(dir_ / "null.conf") << "pcm.!default { type null }\n";
        // Byte 20 is the format code; 2 makes this the compressed file that the parser test
        // refuses.
        auto bad = goodWave();
        bad[20] = 2;
        std::ofstream(dir_ / "BAD.WAV", std::ios::binary)
            .write(reinterpret_cast<const char*>(bad.data()),
                   static_cast<std::streamsize>(bad.size()));
    }
    ~SoundPlayerTest() override { fs::remove_all(dir_); }

    // An empty DOS path means that the host path could not be expressed; this fails the test but
    // lets it run on.
    std::string dosPath(const fs::path& host) {
        const std::string path = view_.toDosPath(host.string());
        EXPECT_FALSE(path.empty()) << host;
        return path;
    }

    fs::path dir_;
    // Must be declared before view_, which is bound to a part of it during construction.
    platform::HostDrive drive_;
    platform::DosFileView& view_ = drive_.view();
    const std::string noAlsa_ = "/nonexistent/alsa.conf";  // no device can open
};

// The device is made unavailable on purpose. An accepted launch would then ring the bell, as the
// next test shows, so an empty terminal proves a refusal and not a silent success. The exit status
// is 0 even so.
TEST_F(SoundPlayerTest, RefusesQuietly) {
    const std::string token{platform::SoundPlayerLaunchToken};
    const std::string cue = dosPath(dosDirectory() / "ERROR_QX.WAV");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases{
        {"no arguments", {}},
        {"no WAV", {token}},
        {"wrong token", {"Tf", cue, "792330528"}},
        {"token with a tail", {token + "x", cue, "792330528"}},
        {"missing WAV", {token, dosPath(dir_) + "\\NOSUCH.WAV", "792330528"}},
        {"missing directory", {token, dosPath(dir_) + "\\NODIR\\ERROR_QX.WAV", "1"}},
        {"malformed WAV", {token, dosPath(dir_ / "BAD.WAV"), "-1644167152"}},
        {"a directory", {token, dosPath(dir_), "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlayerRun run = runPlayer(c.arguments, noAlsa_);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.terminal, "") << "nothing played, nothing written";
    }
}

TEST_F(SoundPlayerTest, RingsTheBellOnceWithoutASoundDevice) {
    for (const char* name : {"ERROR_QX.WAV", "CONFE_QX.WAV"}) {
        SCOPED_TRACE(name);
        const PlayerRun run = runPlayer({std::string{platform::SoundPlayerLaunchToken},
                                         dosPath(dosDirectory() / name), "792330528"},
                                        noAlsa_);
        EXPECT_EQ(run.exitStatus, 0);
        // Comparing the whole output, not searching in it, rules out a second bell and any message
        // from the sound library.
        EXPECT_EQ(run.terminal, "\a");
    }
}

TEST_F(SoundPlayerTest, PlaysSilentlyOnADevice) {
#if !__has_include(<alsa/asoundlib.h>)
    // GTEST_SKIP returns from the test, so the player is not started in such a build.
    GTEST_SKIP() << "built without ALSA: the player only rings the bell";
#endif
    const PlayerRun run = runPlayer({std::string{platform::SoundPlayerLaunchToken},
                                     dosPath(dosDirectory() / "CONFE_QX.WAV"), "792330528"},
                                    (dir_ / "null.conf").string());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.terminal, "") << "played, so no bell, and no word from the sound library";
}

// Regression: a device that never takes the sound had the player killed by its own alarm.
TEST_F(SoundPlayerTest, EndsWithZeroWhenTheDeviceHangs) {
#if !__has_include(<alsa/asoundlib.h>)
    GTEST_SKIP() << "built without ALSA: the player only rings the bell";
#endif
    // The device writes into a FIFO that nobody reads, so its open blocks for good.
    const std::string fifo = (dir_ / "fifo").string();
    // Opening a FIFO for writing blocks until someone opens it for reading, which no one does
    // here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string config = (dir_ / "hang.conf").string();
    // The temporary stream is closed at the end of this statement, so the configuration is on disk
    // before the player starts.
    std::ofstream(config) << "pcm.!default { type file slave { pcm { type null } } file \"" << fifo
                          << "\" format \"raw\" }\n";
    const PlayerRun run = runPlayer({std::string{platform::SoundPlayerLaunchToken},
                                     dosPath(dosDirectory() / "ERROR_QX.WAV"), "792330528"},
                                    config);
    // A player killed by SIGALRM would give 142 here, and one that never ended would keep
    // runPlayer reading. The empty terminal shows that a hanging device does not lead to the bell.
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.terminal, "");
}

}  // namespace
