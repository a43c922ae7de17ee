#pragma once
// The I/O error policy: a file operation's result code becomes retry, ok or failed, after the
// user has seen its message. Failed is final for the rest of the run.
#include <cstdint>
#include <span>
#include <string_view>

// The values of IoOutcome, a plain byte that the callers read.
inline constexpr std::uint8_t ioRetry = 0;
inline constexpr std::uint8_t ioOk = 1;
inline constexpr std::uint8_t ioFailed = 2;
extern std::uint8_t IoOutcome;
void resetIoGlobals();

void checkIo(std::int16_t code);

struct IoMessage {
    std::int16_t code;
    bool confirmation;  // a Yes/No box offering a retry; otherwise an information box
    std::string_view text;
};
std::span<const IoMessage> ioMessageTable();
// For every code that the table does not list.
extern const std::string_view UnidentifiedErrorMessage;
