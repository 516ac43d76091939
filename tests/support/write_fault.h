#pragma once

// Fault injection for saves: while a WriteFault lives, every write of io::save_file goes
// through it, so a test can make the disk fill up after some bytes, fail with any error, or
// take the data in short pieces. And a real small file system, where the machine lets a test
// mount one.

#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "io/save_file.h"

namespace veltrano::testing {

class WriteFault {
 public:
  // Takes `budget` bytes, then every write fails with `err` (ENOSPC: the disk is full).
  // err 0 makes the failing writes take nothing instead (return 0).
  static WriteFault fail_after(std::int64_t budget, int err = ENOSPC) {
    return WriteFault(budget, err, 0);
  }
  // Every write takes at most `piece` bytes; the data reach the file.
  static WriteFault short_writes(std::int64_t piece) { return WriteFault(-1, 0, piece); }

  WriteFault(WriteFault&& o) noexcept : state_(o.state_), previous_(std::move(o.previous_)) {
    o.state_ = nullptr;
  }
  WriteFault& operator=(WriteFault&&) = delete;
  ~WriteFault() {
    if (!state_) return;
    io::set_write_step(std::move(previous_));
    delete state_;
  }
  // Writes asked for so far.
  int calls() const { return state_->calls; }

 private:
  struct State {
    std::int64_t left;  // bytes still taken before failing; < 0: never fails
    int err;
    std::int64_t piece;  // most bytes per write; 0: as asked
    int calls = 0;
  };
  WriteFault(std::int64_t budget, int err, std::int64_t piece)
      : state_(new State{budget, err, piece}) {
    State* s = state_;
    previous_ = io::set_write_step([s](int fd, const char* data, std::int64_t n) -> std::int64_t {
      ++s->calls;
      if (s->piece > 0 && n > s->piece) n = s->piece;
      if (s->left == 0) {
        if (s->err == 0) return 0;
        errno = s->err;
        return -1;
      }
      if (s->left > 0 && n > s->left) n = s->left;
      const auto w = ::write(fd, data, static_cast<std::size_t>(n));
      if (w > 0 && s->left > 0) s->left -= w;
      return w;
    });
  }
  State* state_;
  io::WriteStep previous_;
};

// A tmpfs of a few kilobytes mounted on a fresh folder, unmounted when it goes. mounted() is
// false (and why() says why) where the machine does not allow mounting.
class SmallFileSystem {
 public:
  SmallFileSystem(const QString& dir, int kilobytes) : dir_(dir) {
    QDir().mkpath(dir_);
    const std::string d = QFile::encodeName(dir_).toStdString();
    const std::string opts = "size=" + std::to_string(kilobytes) + "k";
    if (::mount("tmpfs", d.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::string("mount não permitido nesta máquina: ") + std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const QString& dir() const { return dir_; }
  bool remount_read_only() const {
    return ::mount("tmpfs", QFile::encodeName(dir_).constData(), "tmpfs",
                   MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
  }
  // Fills what is left with one file, so the next write finds the disk full.
  void fill() const {
    QFile f(dir_ + QStringLiteral("/filler"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    const QByteArray block(4096, 'x');
    while (f.write(block) > 0) {
    }
    QByteArray one(1, 'x');
    while (f.write(one) > 0) {
    }
  }

 private:
  QString dir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace veltrano::testing
