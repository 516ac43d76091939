#pragma once

// The one way the program writes a file: project files, PNG and PDF exports and every later
// export. The bytes go to a temporary file beside the target, every write is checked (short
// writes are continued, a write that takes nothing is a failure), the data is synced to the
// disk and only then renamed over the target. So a full disk, a read-only folder or a device
// leaves the old file whole and is reported; a save never claims success it did not have.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veltrano::io {

// A save that failed; what() is the Portuguese reason (no path), e.g. "não há espaço livre no
// disco". The target was not changed.
class SaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `bytes` as the whole new content of `path`. Only regular files are replaced (a
// symbolic link is followed and stays a link); devices, pipes, folders and other special files
// are refused. A new file gets the usual permissions, a replaced one keeps its own.
void save_file(const QString& path, std::string_view bytes);
inline void save_file(const QString& path, const QByteArray& bytes) {
  save_file(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The Portuguese reason for a system error number (errno).
std::string system_reason(int err);

// The lowest step of a save, replaceable for tests: writes up to n bytes to the descriptor and
// returns how many it took, or -1 with errno set (as POSIX write does).
using WriteStep = std::function<std::int64_t(int fd, const char* data, std::int64_t n)>;
// Installs a write step for the saves that follow (an empty function restores the system's);
// returns the previous one.
WriteStep set_write_step(WriteStep step);

}  // namespace veltrano::io
