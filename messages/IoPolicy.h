#pragma once
// The I/O error policy: a file operation's result code becomes retry, ok or failed, after the
// user has seen its message. Failed is final for the rest of the run.
#include <cstdint>
#include <span>
#include <string_view>

enum IoOutcomeValue : std::uint8_t { ioRetry = 0, ioOk = 1, ioFailed = 2 };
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
