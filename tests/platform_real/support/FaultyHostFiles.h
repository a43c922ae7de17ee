#pragma once
// Host files that fail as a table says, in front of the host files a test hands them (a drive's,
// read-ahead and all): the tests run as root, where permissions never fail and real I/O errors
// cannot be had on demand, so without them most of the DOS error codes could not be made to
// happen. Used from the test's thread.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/real/hostfs/HostFiles.h"

namespace test_support {

struct FileFault {
    std::string path;  // the host path as it is opened
    platform::FileOperation operation = platform::FileOperation::open;
    int errorNumber = 0;              // the errno the call fails with; 0: the call succeeds
    std::uint32_t count = 0;          // only the first count calls are affected; 0: every call
    std::size_t readLimit_bytes = 0;  // a read that succeeds moves at most this much (0: no limit)
};

class FaultyHostFiles final : public platform::HostFiles {
public:
    explicit FaultyHostFiles(platform::HostFiles& inner) : inner_(inner) {}

    // Replaces the table (empty: every call goes through), its calls counted from none.
    void set(std::vector<FileFault> faults) {
        table_.clear();
        for (FileFault& fault : faults) table_.push_back({std::move(fault), 0});
    }

    std::unique_ptr<platform::HostFile> open(const platform::HostFileLocation& where) override {
        if (const FileFault* fault = take(where.hostPath, platform::FileOperation::open);
            fault != nullptr && fault->errorNumber != 0) {
            errno = fault->errorNumber;
            return nullptr;
        }
        std::unique_ptr<platform::HostFile> file = inner_.open(where);
        if (!file) return nullptr;
        return std::make_unique<File>(*this, where.hostPath, std::move(file));
    }

    // Not a call of the walk's: it never fails here.
    int status(const platform::HostFileLocation& where, struct stat& info) override {
        return inner_.status(where, info);
    }

private:
    struct Armed {
        FileFault fault;
        std::uint32_t calls = 0;
    };

    class File final : public platform::HostFile {
    public:
        File(FaultyHostFiles& table, std::string path, std::unique_ptr<platform::HostFile> file)
            : table_(table), path_(std::move(path)), file_(std::move(file)) {}

        int status(struct stat& info) override {
            if (fails(platform::FileOperation::fstat)) return -1;
            return file_->status(info);
        }
        ssize_t read(std::span<std::uint8_t> buffer, off_t offset) override {
            const FileFault* fault = table_.take(path_, platform::FileOperation::read);
            if (fault != nullptr && fault->errorNumber != 0) {
                errno = fault->errorNumber;
                return -1;
            }
            if (fault != nullptr && fault->readLimit_bytes != 0)
                buffer = buffer.first(std::min(buffer.size(), fault->readLimit_bytes));
            return file_->read(buffer, offset);
        }
        void advise(off_t length) override { file_->advise(length); }
        int close() override {
            // The descriptor is released all the same, as Linux releases it whatever close
            // reports: a test of a failing close must not leak it.
            const FileFault* fault =
                closed_ ? nullptr : table_.take(path_, platform::FileOperation::close);
            closed_ = true;
            const int result = file_->close();
            if (fault == nullptr || fault->errorNumber == 0) return result;
            errno = fault->errorNumber;
            return -1;
        }

    private:
        bool fails(platform::FileOperation operation) {
            const FileFault* fault = table_.take(path_, operation);
            if (fault == nullptr || fault->errorNumber == 0) return false;
            errno = fault->errorNumber;
            return true;
        }

        FaultyHostFiles& table_;
        std::string path_;
        std::unique_ptr<platform::HostFile> file_;
        bool closed_ = false;
    };

    // The fault that applies to this call, counted as used; nullptr when the call goes through.
    const FileFault* take(const std::string& path, platform::FileOperation operation) {
        for (Armed& armed : table_) {
            if (armed.fault.operation != operation || armed.fault.path != path) continue;
            if (armed.fault.count != 0 && armed.calls >= armed.fault.count) continue;
            ++armed.calls;
            return &armed.fault;
        }
        return nullptr;
    }

    platform::HostFiles& inner_;
    std::vector<Armed> table_;
};

}  // namespace test_support
