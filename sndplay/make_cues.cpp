// Writes the two cues of the message boxes into the directory given as its argument:
// ERROR_QX.WAV, a soft falling two-note for the information box, and CONFE_QX.WAV, a rising
// two-note for the confirmation box. Made at build time, so no sound file lives in the tree.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "sndplay/WaveFile.h"

namespace {

constexpr std::uint32_t sampleRate_hz = 22050;
// Well below full scale: a cue should be noticed, not startle.
constexpr double peakLevel = 0.32 * 32767.0;
// Short ramps at both ends of every note: a tone that starts or stops on a non-zero sample
// clicks.
constexpr double attack_s = 0.008;
constexpr double release_s = 0.025;
// A little of the octave above makes the tone rounder than a bare sine.
constexpr double overtoneLevel = 0.2;

struct Note {
    double frequency_hz;
    double duration_s;
};

void appendNote(std::vector<std::int16_t>& samples, const Note& note) {
    const auto count = static_cast<std::size_t>(note.duration_s * sampleRate_hz);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / sampleRate_hz;
        const double left = note.duration_s - t;
        double envelope = std::exp(-3.0 * t / note.duration_s);  // a gentle decay, like a chime
        if (t < attack_s) envelope *= t / attack_s;
        if (left < release_s) envelope *= left / release_s;
        const double phase = 2.0 * std::numbers::pi * note.frequency_hz * t;
        const double wave =
            (std::sin(phase) + overtoneLevel * std::sin(2.0 * phase)) / (1.0 + overtoneLevel);
        samples.push_back(static_cast<std::int16_t>(std::lround(peakLevel * envelope * wave)));
    }
}

bool writeCue(const std::string& path, std::initializer_list<Note> notes) {
    std::vector<std::int16_t> samples;
    for (const Note& note : notes) appendNote(samples, note);
    const std::vector<std::uint8_t> file = sndplay::encodeWave(samples, sampleRate_hz);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // E5 down to A4, and C5 up to G5: 0.30 s each.
    const bool ok = writeCue(dir + "/ERROR_QX.WAV", {{659.26, 0.12}, {440.00, 0.18}}) &&
                    writeCue(dir + "/CONFE_QX.WAV", {{523.25, 0.12}, {783.99, 0.18}});
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the cues into %s\n", argv[0], dir.c_str());
        return 1;
    }
    return 0;
}
