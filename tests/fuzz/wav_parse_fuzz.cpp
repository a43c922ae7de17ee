// The sound player's WAVE parser on any bytes: it either refuses them or gives a sound it can
// play, whose frames are whole and lie inside the bytes it was handed; a mono 16-bit sound
// written again by the cue writer parses back to the same samples.
//
// Input: the file's bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "sndplay/WaveFile.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto sound = sndplay::parseWave(bytes);
    if (!sound) return 0;

    check(sound->channels >= 1 && sound->channels <= sndplay::wave::maxChannels);
    check(sound->bitsPerSample == 8 || sound->bitsPerSample == 16);
    check(sound->sampleRate_hz >= sndplay::wave::minSampleRate_hz &&
          sound->sampleRate_hz <= sndplay::wave::maxSampleRate_hz);
    const std::size_t frameSize = sound->frameSize_bytes();
    check(!sound->frames.empty() && sound->frames.size() % frameSize == 0);
    check(sound->frames.data() >= data &&
          static_cast<std::size_t>(sound->frames.data() - data) <= size - sound->frames.size());

    if (sound->channels == 1 && sound->bitsPerSample == 16) {
        std::vector<std::int16_t> samples(sound->frameCount());
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(sndplay::wave::le16(sound->frames, 2 * i));
        const std::vector<std::uint8_t> again = sndplay::encodeWave(samples, sound->sampleRate_hz);
        const auto reparsed = sndplay::parseWave(again);
        check(reparsed.has_value());
        check(reparsed->sampleRate_hz == sound->sampleRate_hz);
        check(reparsed->frames.size() == sound->frames.size());
        for (std::size_t i = 0; i < sound->frames.size(); ++i)
            check(reparsed->frames[i] == sound->frames[i]);
    }
    return 0;
}
