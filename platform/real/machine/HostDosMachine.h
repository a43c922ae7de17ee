#pragma once
// The INT 21h file services of a machine whose drive C: is the host's file system: find first and
// next through the DOS file view, the file handles on host files, and argument 0. The real machine
// and the headless search driver of the benchmarks are both made on it, so that what the driver
// measures is the file view the finder really uses.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Machine.h"
#include "platform/real/dos/DosFileView.h"
#include "platform/real/dos/DosFiles.h"
#include "platform/real/machine/HostDrive.h"
#include "platform/real/process/HostProcess.h"

namespace platform {

class HostDosMachine : public Machine {
public:
    std::string programPath() override { return drive_.view().toDosPath(ownExecutable()); }
    std::uint16_t findFirst(std::string_view path, std::uint16_t attributes,
                            FindRecord& record) override {
        used_ = true;
        return drive_.view().findFirst(path, attributes, record);
    }
    std::uint16_t findNext(FindRecord& record) override {
        used_ = true;
        return drive_.view().findNext(record);
    }
    std::uint16_t openFile(std::string_view path, std::uint8_t mode,
                           std::uint16_t& handle) override {
        used_ = true;
        return drive_.files().open(path, mode, handle);
    }
    std::uint16_t readFile(std::uint16_t handle, std::span<std::uint8_t> buffer,
                           std::uint16_t& got) override {
        return drive_.files().read(handle, buffer, got);
    }
    std::uint16_t closeFile(std::uint16_t handle) override { return drive_.files().close(handle); }
    std::uint16_t seekFile(std::uint16_t handle, std::uint8_t origin, std::int32_t offset,
                           std::uint32_t& position) override {
        return drive_.files().seek(handle, origin, offset, position);
    }

    DosFileView& view() { return drive_.view(); }
    HostDrive& drive() { return drive_; }

    // The program waits (for a key): a drive used since the last wait settles (HostDrive), and
    // one that keeps what it read ahead for a paused walk, and was not used since, is asked again
    // at every wait.
    void settleDrive() {
        if (used_) {
            used_ = false;
            pausedWalk_ = !drive_.settle();
        } else if (pausedWalk_) {
            pausedWalk_ = !drive_.settlePausedWalk();
        }
    }

protected:
    DosFiles& files() { return drive_.files(); }

private:
    HostDrive drive_;
    bool used_ = false;
    bool pausedWalk_ = false;
};

}  // namespace platform
