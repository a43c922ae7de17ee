#pragma once
// The fake machine of the unit tests: in-memory image, scripted keys and mouse, a manual clock,
// an in-memory file tree with injected errors, and recorded EXEC calls. Deterministic: time moves
// only when the system waits (biosWait, releaseTimeSlice) or when a test advances it.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Aliases.h"
#include "platform/DosTime.h"
#include "platform/KeyBuffer.h"
#include "platform/Machine.h"
#include "platform/MouseRegisters.h"

namespace platform {

// Thrown by terminate(): the program has ended with this exit code.
struct ProgramExit {
    int code;
};

// Thrown when the system waits for input that the script will never give (a test fault).
struct FakeStalled : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class FileOp { open, read, close };

class FakeMachine final : public Machine {
public:
    struct Options {
        std::uint8_t videoMode = 3;
        std::uint8_t rows = 25;
        bool mouseInstalled = true;
        // The real machine always has ImageSize bytes (it refuses any other memory); a smaller
        // image lets the fuzzing of the launch show that every record is checked against the
        // memory there is, not against the address space.
        std::size_t imageSize_bytes = ImageSize;
    };

    FakeMachine();
    explicit FakeMachine(const Options& options);

    // ---- the script -------------------------------------------------------------------------
    // Keys go down at their time into the BIOS buffer the real machine has (KeyBuffer: 15 keys,
    // the rest waiting in front of it; Insert toggles the flag as it goes down).
    void pushKey(std::uint16_t code);  // available now
    void pushKeys(std::initializer_list<std::uint16_t> codes);
    void scheduleKey(std::uint64_t at_ms, std::uint16_t code);
    // The mouse in text cells (1-based) and buttons, now or at a later time.
    void setMouse(std::uint8_t col, std::uint8_t row, std::uint16_t buttons);
    void scheduleMouse(std::uint64_t at_ms, std::uint8_t col, std::uint8_t row,
                       std::uint16_t buttons);
    bool scriptDone() const { return keys_.empty() && keyBuffer_.empty() && mouseScript_.empty(); }

    // ---- the clock ----------------------------------------------------------------------------
    std::uint64_t now_ms() const { return now_ms_; }
    void advance_ms(std::uint64_t ms);
    // The tick count the clock gives (1193182 / 65536 ticks a second).
    static std::uint32_t ticksAt(std::uint64_t ms);
    // The first millisecond at which the tick count reaches ticks.
    static std::uint64_t msOfTick(std::uint32_t ticks);
    // Idle passes with an empty script before FakeStalled is thrown.
    void setStallLimit(std::uint64_t idlePasses) { stallLimit_ = idlePasses; }

    // ---- the screen ---------------------------------------------------------------------------
    std::uint8_t charAt(unsigned col, unsigned row) const;  // 1-based
    std::uint8_t attrAt(unsigned col, unsigned row) const;
    std::string rowText(unsigned row) const;  // the 80 characters of a row
    void fillScreen(std::uint8_t ch, std::uint8_t attr);
    std::uint8_t cursorRow() const;  // 1-based, page 0
    std::uint8_t cursorCol() const;
    std::uint8_t cursorStart() const { return peekByte(Bda::cursorStartLine); }
    std::uint8_t cursorEnd() const { return peekByte(Bda::cursorEndLine); }

    // ---- the mouse driver's state -------------------------------------------------------------
    // The driver's rules are the real machine's (MouseRegisters): a scripted move stays within
    // the limits, and a reset centres the pointer and lets go of the buttons.
    int mouseHideCount() const { return mouse_.hideCount(); }  // 0 = shown, below 0 = hidden
    std::uint16_t mouseMinX() const { return mouse_.minX(); }
    std::uint16_t mouseMaxX() const { return mouse_.maxX(); }
    std::uint16_t mouseMinY() const { return mouse_.minY(); }
    std::uint16_t mouseMaxY() const { return mouse_.maxY(); }
    int mouseStatusCalls() const { return statusCalls_; }

    // ---- the file tree ------------------------------------------------------------------------
    // The tree stands for the host's: a test names its entries by their host names (any case,
    // long names too; "C:" optional, '\\' or '/', relative ones below the current directory),
    // and the DOS calls see them as the real file view does, under 8.3 aliases. The rules both
    // must follow are one table of cases (tests/support/FileViewCases.h). Left out: links to
    // files, entries that are not regular files, and names typed in the DOS code page.
    void addDirectory(std::string_view hostPath, std::uint8_t attr = Attr::directory);
    // A link to the directory target: never listed, but a path through its name goes on in the
    // target and back the way it came by "..", as a typed path through a link in the real view.
    void addDirectoryLink(std::string_view hostPath, std::string_view targetHostPath);
    // date/time packed as DOS keeps them; the parents are created as needed.
    void addFile(std::string_view hostPath, std::string content = {},
                 std::uint16_t date = packDate(1997, 3, 5), std::uint16_t time = packTime(9, 7, 0),
                 std::uint8_t attr = Attr::archive);
    void setCurrentDirectory(std::string_view hostPath);  // the root by default
    // The next `times` calls of op on the file (any of them when times is -1) give code.
    void injectError(std::string_view hostPath, FileOp op, std::uint16_t code, int times = 1);
    int readCalls(std::string_view hostPath) const;
    int openCalls(std::string_view hostPath) const;
    int closeCalls(std::string_view hostPath) const;
    int openHandles() const;
    static constexpr std::uint16_t packDate(int year, int month, int day) {
        return platform::packDate(year, month, day);
    }
    static constexpr std::uint16_t packTime(int hour, int minute, int second) {
        return platform::packTime(hour, minute, second);
    }

    // ---- program, exec and the run-time -------------------------------------------------------
    void setCommandTail(std::string tail) { commandTail_ = std::move(tail); }
    void setProgramPath(std::string path) { programPath_ = std::move(path); }
    struct ExecCall {
        std::string program;
        std::string tail;
    };
    const std::vector<ExecCall>& execCalls() const { return execCalls_; }
    void setExecResult(std::uint16_t code) { execResult_ = code; }
    int swapVectorsCalls() const { return swapCalls_; }
    const std::string& errorOutput() const { return errorOutput_; }
    int idleCalls() const { return idleCalls_; }

    // ---- Machine ------------------------------------------------------------------------------
    bool checkKeystroke() override;
    std::uint16_t readKeystroke() override;
    std::uint16_t mouseReset() override;
    void mouseShowPointer() override;
    void mouseHidePointer() override;
    MouseStatus mouseGetStatus() override;
    void mouseSetPosition(std::uint16_t x, std::uint16_t y) override;
    void mouseSetHorizontalRange(std::uint16_t min, std::uint16_t max) override;
    void mouseSetVerticalRange(std::uint16_t min, std::uint16_t max) override;
    std::uint32_t readTickCount() override;
    void releaseTimeSlice() override;
    void biosWait(std::uint32_t microseconds) override;
    std::string commandTail() override { return commandTail_; }
    std::string programPath() override { return programPath_; }
    std::uint16_t findFirst(std::string_view path, std::uint16_t attributes,
                            FindRecord& record) override;
    std::uint16_t findNext(FindRecord& record) override;
    std::uint16_t openFile(std::string_view path, std::uint8_t mode,
                           std::uint16_t& handle) override;
    std::uint16_t readFile(std::uint16_t handle, std::span<std::uint8_t> buffer,
                           std::uint16_t& got) override;
    std::uint16_t closeFile(std::uint16_t handle) override;
    std::uint16_t seekFile(std::uint16_t handle, std::uint8_t origin, std::int32_t offset,
                           std::uint32_t& position) override;
    std::uint16_t exec(std::string_view program, std::string_view tail) override;
    void swapVectors() override { ++swapCalls_; }
    void writeError(std::string_view text) override { errorOutput_.append(text); }
    [[noreturn]] void terminate(std::uint8_t exitCode) override;

private:
    struct Node {
        std::string name;  // the host name
        std::uint8_t attr = 0;
        std::uint16_t date = 0;
        std::uint16_t time = 0;
        std::string content;
        std::vector<std::string> linkTarget;  // a link to a directory: its host components
        bool isLink = false;
        std::map<std::string, std::unique_ptr<Node>> children;  // by host name, in byte order
        // The aliases its children were given, by host name: a name keeps its alias when names
        // are added beside it, as in the real file view.
        std::map<std::string, DosAlias, std::less<>> aliases;
        int opens = 0, reads = 0, closes = 0;
    };
    // A directory as the DOS calls see it: its entries under their aliases, by alias.
    struct Shown {
        Node* node = nullptr;
        std::string alias;
    };
    struct Listing {
        std::vector<FindRecord> entries;
        std::size_t next = 0;
    };
    struct OpenFile {
        Node* node = nullptr;
        std::uint32_t position = 0;
    };
    struct Injection {
        FileOp op;
        std::uint16_t code;
        int times;
    };

    void applyScript();
    void noteActivity() { idleSinceActivity_ = 0; }
    // The test's side: host names exactly, from the root (the components of the path).
    std::vector<std::string> hostComponents(std::string_view hostPath) const;
    Node* hostNode(std::string_view hostPath) const;
    Node* makeDirectories(const std::vector<std::string>& components);
    Node* newEntry(std::string_view hostPath);
    // The DOS side, as the real file view resolves: 0, 2 (the last component missing) or 3.
    // Every entry with its alias, links too (withLinks), by alias.
    static std::vector<Shown> shownEntries(Node& dir, bool withLinks = false);
    std::uint16_t resolve(std::string_view dosPath, Node*& node);
    // The entry a path component names in dir (its alias in any case, else its host name as
    // written, else in any case, the first in byte order), a link followed to the directory it
    // points to; nullptr when there is none.
    Node* lookUp(Node& dir, std::string_view component);
    std::uint16_t injected(const Node* node, FileOp op);

    std::vector<std::uint8_t> memory_;
    std::deque<std::pair<std::uint64_t, std::uint16_t>> keys_;  // not yet pressed
    KeyBuffer keyBuffer_{*this};
    struct MouseStep {
        std::uint64_t at_ms;
        std::uint16_t x, y, buttons;
    };
    std::deque<MouseStep> mouseScript_;
    std::uint64_t now_ms_ = 0;
    std::uint64_t idleSinceActivity_ = 0;
    std::uint64_t stallLimit_ = 100000;
    bool mouseInstalled_ = true;
    MouseRegisters mouse_;
    int statusCalls_ = 0;
    Node root_;
    std::vector<std::string> currentDirectory_;  // host names from the root
    std::vector<Listing> listings_;
    std::map<std::uint16_t, OpenFile> handles_;
    // Handles whose close failed: released, and a later close of one succeeds quietly.
    std::map<std::uint16_t, Node*> closedAfterFailure_;
    std::map<std::string, std::vector<Injection>> injections_;  // by host path as given
    std::string commandTail_;
    std::string programPath_ = "C:\\TFIND\\FINDER.EXE";
    std::vector<ExecCall> execCalls_;
    std::uint16_t execResult_ = 0;
    int swapCalls_ = 0;
    int idleCalls_ = 0;
    std::string errorOutput_;
};

}  // namespace platform
