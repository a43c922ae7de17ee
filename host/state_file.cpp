#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/StateFile.h"

namespace host {

namespace {

// The first line says whose file it is and in which form; a file without it is no file of ours.
constexpr std::string_view Header = "tfind fields 1\n";
constexpr std::size_t MaxText = 255;
// Two texts of 255 bytes, each escaped as \xNN, and the names: anything longer is not ours.
constexpr std::size_t MaxFile_bytes = 4096;

// A byte that is not printable ASCII, and the backslash, as \xNN: one line per text, whatever
// it holds.
void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char Digits[] = "0123456789abcdef";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += Digits[c >> 4];
            out += Digits[c & 15];
        }
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One line "name value\n" at the front of rest, the value unescaped; false when it is not that.
bool takeLine(std::string_view& rest, std::string_view name, std::string& value) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (!line.starts_with(name) || line.size() == name.size() || line[name.size()] != ' ')
        return false;
    line.remove_prefix(name.size() + 1);
    value.clear();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c >= 0x7F) return false;  // this form writes no such byte
        if (c != '\\') {
            value += line[i];
            continue;
        }
        if (i + 3 >= line.size() || line[i + 1] != 'x') return false;
        const int high = hexDigit(line[i + 2]), low = hexDigit(line[i + 3]);
        if (high < 0 || low < 0) return false;
        value += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return value.size() <= MaxText;
}

std::string errorText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Makes the directories of path that are missing, as private as the base directory rules ask.
bool makeDirectories(const std::string& path, std::string& error) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            error = errorText(dir, errno);
            return false;
        }
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A name beside path that no other tfind picks at the same time (a random one, made anew when
// taken), opened for writing only if it is new.
int createTemporary(const std::string& path, std::string& temporary, int& error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[8] = {};
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            // No randomness: the process id and the attempt still differ between two tfinds.
            const auto pid = static_cast<unsigned>(getpid());
            std::memcpy(random, &pid, sizeof pid);
            random[7] = static_cast<unsigned char>(attempt);
        }
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x%02x%02x%02x%02x.tmp", random[0],
                      random[1], random[2], random[3], random[4], random[5], random[6], random[7]);
        temporary = path + suffix;
        const int fd = open(temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0 || errno != EEXIST) {
            error = errno;
            return fd;
        }
    }
    error = EEXIST;
    return -1;
}

}  // namespace

std::string stateFilePath(const char* xdgStateHome, const char* home) {
    if (xdgStateHome && xdgStateHome[0] == '/') return std::string(xdgStateHome) + "/tfind/fields";
    if (home && home[0] == '/') return std::string(home) + "/.local/state/tfind/fields";
    return {};
}

std::string formatFields(const Fields& fields) {
    std::string out(Header);
    out += "wildcard ";
    appendEscaped(out, fields.wildcard);
    out += "\ntext ";
    appendEscaped(out, fields.text);
    out += '\n';
    return out;
}

std::optional<Fields> parseFields(std::string_view contents) {
    if (!contents.starts_with(Header)) return std::nullopt;
    contents.remove_prefix(Header.size());
    Fields fields;
    if (!takeLine(contents, "wildcard", fields.wildcard) ||
        !takeLine(contents, "text", fields.text) || !contents.empty()) {
        return std::nullopt;
    }
    return fields;
}

std::optional<Fields> readFields(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // Not blocking: a FIFO put there must not hold the run up.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string contents;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[MaxFile_bytes + 1];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            contents.append(buffer, static_cast<std::size_t>(n));
            if (contents.size() > MaxFile_bytes) break;
        }
    }
    close(fd);
    if (contents.size() > MaxFile_bytes) return std::nullopt;
    return parseFields(contents);
}

bool writeFields(const std::string& path, const Fields& fields, std::string& error) {
    if (!makeDirectories(path, error)) return false;
    std::string temporary;
    int openError = 0;
    const int fd = createTemporary(path, temporary, openError);
    if (fd < 0) {
        error = errorText(temporary, openError);
        return false;
    }
    // The mode asked of open is cut by the umask; the file is to be the user's alone, no less.
    // On the disk before the name: a crash between the two leaves the old file, not an empty one.
    errno = 0;
    int failure = 0;
    if (fchmod(fd, 0600) != 0 || !writeAll(fd, formatFields(fields)) || fsync(fd) != 0)
        failure = errno ? errno : EIO;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure) {
        error = errorText(temporary, failure);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = errorText(path, errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace host
