#pragma once
// RIFF WAVE files of plain PCM: the parser the sound player trusts with any file it is handed,
// and the writer of the cue generator.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sndplay {

struct WaveSound {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate_hz = 0;
    std::uint16_t bitsPerSample = 0;       // 8 (unsigned) or 16 (signed, little-endian)
    std::span<const std::uint8_t> frames;  // whole frames only, inside the parsed bytes

    std::size_t frameSize_bytes() const {
        return std::size_t{channels} * std::size_t{bitsPerSample} / 8;
    }
    std::size_t frameCount() const { return frames.size() / frameSize_bytes(); }
};

namespace wave {
inline constexpr std::uint16_t formatPcm = 1;
inline constexpr std::uint16_t maxChannels = 2;
inline constexpr std::uint32_t minSampleRate_hz = 4000;
inline constexpr std::uint32_t maxSampleRate_hz = 192000;
inline constexpr std::size_t riffHeader_bytes = 12;
inline constexpr std::size_t chunkHeader_bytes = 8;
inline constexpr std::size_t pcmFormat_bytes = 16;

inline std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}
inline bool tagIs(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag) {
    for (std::size_t i = 0; i < tag.size(); ++i) {
        if (bytes[at + i] != static_cast<std::uint8_t>(tag[i])) return false;
    }
    return true;
}
}  // namespace wave

// The sound in a WAVE file, or nothing when the bytes are not a PCM WAVE this player can play
// (mono or stereo, 8 or 16 bits, a sane rate, at least one frame). A data chunk that claims more
// than the file holds (a recording cut short) plays what is there.
inline std::optional<WaveSound> parseWave(std::span<const std::uint8_t> bytes) {
    using namespace wave;
    if (bytes.size() < riffHeader_bytes || !tagIs(bytes, 0, "RIFF") || !tagIs(bytes, 8, "WAVE"))
        return std::nullopt;
    std::optional<WaveSound> format;
    std::size_t at = riffHeader_bytes;
    while (bytes.size() - at >= chunkHeader_bytes) {
        const std::uint32_t chunkSize = le32(bytes, at + 4);
        const std::size_t body = at + chunkHeader_bytes;
        const std::size_t available = bytes.size() - body;
        if (tagIs(bytes, at, "fmt ")) {
            if (chunkSize < pcmFormat_bytes || available < pcmFormat_bytes) return std::nullopt;
            WaveSound sound;
            const std::uint16_t tag = le16(bytes, body);
            sound.channels = le16(bytes, body + 2);
            sound.sampleRate_hz = le32(bytes, body + 4);
            const std::uint16_t blockAlign = le16(bytes, body + 12);
            sound.bitsPerSample = le16(bytes, body + 14);
            if (tag != formatPcm || sound.channels == 0 || sound.channels > maxChannels ||
                sound.sampleRate_hz < minSampleRate_hz || sound.sampleRate_hz > maxSampleRate_hz ||
                (sound.bitsPerSample != 8 && sound.bitsPerSample != 16) ||
                blockAlign != sound.frameSize_bytes())
                return std::nullopt;
            format = sound;
        } else if (tagIs(bytes, at, "data")) {
            // The format must come first, as every writer puts it.
            if (!format) return std::nullopt;
            const std::size_t size = std::min<std::size_t>(chunkSize, available);
            const std::size_t whole = size - size % format->frameSize_bytes();
            if (whole == 0) return std::nullopt;
            format->frames = bytes.subspan(body, whole);
            return format;
        }
        // Chunks are padded to an even size.
        const std::size_t next = std::size_t{chunkSize} + (chunkSize & 1u);
        if (next > available) return std::nullopt;
        at = body + next;
    }
    return std::nullopt;
}

// A mono 16-bit PCM WAVE file of the samples.
inline std::vector<std::uint8_t> encodeWave(std::span<const std::int16_t> samples,
                                            std::uint32_t sampleRate_hz) {
    using namespace wave;
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(riffHeader_bytes + 2 * chunkHeader_bytes + pcmFormat_bytes + dataSize);
    auto tag = [&out](std::string_view text) { out.insert(out.end(), text.begin(), text.end()); };
    auto put16 = [&out](std::uint32_t value) {
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    };
    auto put32 = [&put16](std::uint32_t value) {
        put16(value & 0xFFFF);
        put16(value >> 16);
    };
    constexpr std::uint16_t bits = 16;
    constexpr std::uint16_t blockAlign = bits / 8;
    tag("RIFF");
    put32(static_cast<std::uint32_t>(4 + chunkHeader_bytes + pcmFormat_bytes + chunkHeader_bytes) +
          dataSize);
    tag("WAVE");
    tag("fmt ");
    put32(pcmFormat_bytes);
    put16(formatPcm);
    put16(1);
    put32(sampleRate_hz);
    put32(sampleRate_hz * blockAlign);
    put16(blockAlign);
    put16(bits);
    tag("data");
    put32(dataSize);
    for (const std::int16_t sample : samples) put16(static_cast<std::uint16_t>(sample));
    return out;
}

}  // namespace sndplay
