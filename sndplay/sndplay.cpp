// SNDPLAY.EXE: plays one WAV cue for the finder's message boxes.
//
//   SNDPLAY.EXE TOKEN WAVPATH SETTINGS
//
// TOKEN is the player's launch token, WAVPATH the DOS path of the WAV file, SETTINGS the far
// address of the launcher's settings record (not needed to play a sound). The finder waits for
// the player and ignores its exit code, so the player always exits 0 and never writes a word:
// a cue that cannot be played must not disturb the dialog on the terminal. Where no PCM device
// opens, the terminal bell rings once instead, so the box is still announced.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if TFIND_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "platform/LaunchTokens.h"
#include "platform/real/machine/HostDrive.h"
#include "sndplay/WaveFile.h"

namespace {

// A cue is a fraction of a second; anything this large is no cue of ours.
constexpr std::size_t maxWave_bytes = 16 * 1024 * 1024;
// However a sound device misbehaves, the finder is not kept waiting much longer than the sound.
constexpr unsigned gracePeriod_s = 3;

enum class Played : std::uint8_t { yes, noDevice };

// The alarm's default action would end the player by a signal; it ends with 0 like every run.
void giveUp(int) { ::_exit(0); }

void armTimeout(unsigned seconds) {
    struct sigaction action {};
    action.sa_handler = giveUp;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(seconds);
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) < 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) > maxWave_bytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

void ringBell() {
    const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return;
    constexpr char bell = '\a';
    while (::write(tty, &bell, 1) < 0 && errno == EINTR) {
    }
    ::close(tty);
}

#if TFIND_HAVE_ALSA
// ALSA reports a missing card on standard error, which is the finder's terminal.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

Played play(const sndplay::WaveSound& sound) {
    snd_lib_error_set_handler(ignoreAlsaError);
    snd_pcm_t* pcm = nullptr;
    // Opened without blocking: a device held by another program would otherwise keep the
    // finder waiting until it is free.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return Played::noDevice;
    constexpr unsigned latency_us = 100000;
    const snd_pcm_format_t format =
        sound.bitsPerSample == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8;
    if (snd_pcm_nonblock(pcm, 0) < 0 ||
        snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, sound.channels,
                           sound.sampleRate_hz, 1, latency_us) < 0) {
        snd_pcm_close(pcm);
        return Played::noDevice;
    }
    const std::size_t frameSize = sound.frameSize_bytes();
    const std::size_t frames = sound.frameCount();
    std::size_t done = 0;
    while (done < frames) {
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm, sound.frames.data() + done * frameSize,
                                                   static_cast<snd_pcm_uframes_t>(frames - done));
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
            break;
        }
    }
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return Played::yes;
}
#else
Played play(const sndplay::WaveSound&) { return Played::noDevice; }
#endif

// Standard output and error are the finder's, usually its terminal; sound libraries and their
// plug-ins have their own ideas about reporting there.
void silenceOutput() {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) ::close(null);
}

}  // namespace

int main(int argc, char** argv) {
    silenceOutput();
    if (argc < 3 || std::string_view(argv[1]) != platform::SoundPlayerLaunchToken) return 0;

    platform::HostDrive drive;
    std::string hostPath;
    if (drive.view().resolve(argv[2], hostPath) != 0) return 0;
    const std::optional<std::vector<std::uint8_t>> bytes = readWholeFile(hostPath);
    if (!bytes) return 0;
    const std::optional<sndplay::WaveSound> sound = sndplay::parseWave(*bytes);
    if (!sound) return 0;

    const auto length_s = static_cast<unsigned>(sound->frameCount() / sound->sampleRate_hz);
    armTimeout(length_s + gracePeriod_s);
    if (play(*sound) == Played::noDevice) ringBell();
    return 0;
}
