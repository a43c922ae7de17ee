// The idle loop of a dialog on the real machine: the keyboard check and the "release time slice"
// call, pass after pass, as the finder's loop makes them. The machine is started the way the
// launcher starts the finder (its memory on fd 3, the launch token), so it takes the terminal
// over and sleeps on it between passes. A key typed changes the screen as a key in the dialog
// does (a count of the keys is written into the top-left cell), so the time from its read() to the
// write() that shows it is the dialog's key latency (bench/key_latency.sh).
//
//   idle_driver [SECONDS]      (default 5; needs a terminal on /dev/tty)
//
// Prints the processor time the loop took as a share of one core.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/LaunchTokens.h"
#include "platform/Machine.h"
#include "platform/real/machine/RealMachine.h"
#include "platform/real/process/MemoryImage.h"

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The launcher's part: a colour screen of 25 rows and a mouse driver.
void layOut(std::span<std::uint8_t> image) {
    image[platform::Bda::videoMode] = 3;
    image[platform::Bda::screenColumns] = 80;
    image[platform::Bda::lastRow] = 24;
    image[platform::Bda::mouseVector + 2] = 0x10;  // any non-zero vector
}

}  // namespace

int main(int argc, char** argv) {
    const double duration_s = argc > 1 ? std::atof(argv[1]) : 5.0;
    std::string error;
    auto image = platform::MemoryImage::createShared(error);
    if (!image) {
        std::fprintf(stderr, "idle_driver: %s\n", error.c_str());
        return 2;
    }
    layOut(image->bytes());
    if (::dup2(image->fd(), platform::MemoryImage::LauncherFd) < 0) {
        std::perror("idle_driver: dup2");
        return 2;
    }

    std::string token(platform::FinderLaunchToken);
    char* args[] = {argv[0], token.data(), nullptr};
    std::unique_ptr<platform::Machine> machine = platform::createRealMachine(2, args, error);
    if (!machine) {
        std::fprintf(stderr, "idle_driver: %s\n", error.c_str());
        return 2;
    }
    machine->mouseReset();

    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    long passes = 0;
    unsigned keys = 0;
    double elapsed_s = 0;
    do {
        if (machine->checkKeystroke()) {
            machine->readKeystroke();
            ++keys;
            machine->pokeWord(platform::ColourVideo,
                              static_cast<std::uint16_t>(0x0700 | ('A' + keys % 26)));
        }
        machine->releaseTimeSlice();
        ++passes;
        elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed_s < duration_s);
    const double cpu_s = cpuSeconds() - cpuStart;
    machine.reset();  // gives the terminal back before the figure is printed

    std::printf("idle: %.2f%% of a core (%.3f s of processor time in %.2f s, %ld passes)\n",
                100.0 * cpu_s / elapsed_s, cpu_s, elapsed_s, passes);
    return 0;
}
