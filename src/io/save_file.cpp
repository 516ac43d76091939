#include "io/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace veltrano::io {

namespace {

WriteStep& write_step() {
  static WriteStep step;
  return step;
}

std::int64_t write_some(int fd, const char* data, std::int64_t n) {
  if (const WriteStep& step = write_step()) return step(fd, data, n);
  return ::write(fd, data, static_cast<std::size_t>(n));
}

[[noreturn]] void fail(const std::string& reason) { throw SaveError(reason); }
[[noreturn]] void fail_errno(int err) { fail(system_reason(err)); }

// Removes the temporary file unless the save got through.
struct Scratch {
  std::string path;
  int fd = -1;
  bool done = false;
  ~Scratch() {
    if (fd >= 0) ::close(fd);
    if (!done && !path.empty()) ::unlink(path.c_str());
  }
};

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string system_reason(int err) {
  switch (err) {
    case ENOSPC:
      return "não há espaço livre no disco";
#ifdef EDQUOT
    case EDQUOT:
      return "a cota de disco do usuário se esgotou";
#endif
    case EFBIG:
      return "o arquivo ficaria grande demais para o sistema de arquivos";
    case EACCES:
    case EPERM:
      return "permissão negada";
    case EROFS:
      return "o sistema de arquivos é somente leitura";
    case ENOENT:
      return "a pasta não existe";
    case ENOTDIR:
      return "uma parte do caminho não é uma pasta";
    case EISDIR:
      return "o destino é uma pasta";
    case ENAMETOOLONG:
      return "o nome do arquivo é longo demais";
    case ELOOP:
      return "o caminho tem links simbólicos demais";
    case EIO:
      return "erro de entrada e saída no dispositivo";
    case EMFILE:
    case ENFILE:
      return "há arquivos abertos demais";
    case ENOMEM:
      return "memória insuficiente";
    case EBUSY:
    case ETXTBSY:
      return "o arquivo está em uso";
    case EXDEV:
      return "o arquivo temporário ficou em outro sistema de arquivos";
    default:
      return "erro do sistema (código " + std::to_string(err) + ")";
  }
}

WriteStep set_write_step(WriteStep step) {
  WriteStep old = std::move(write_step());
  write_step() = std::move(step);
  return old;
}

void save_file(const QString& qpath, std::string_view bytes) {
  if (qpath.isEmpty()) fail("nenhum nome de arquivo foi dado");
  std::string target = QFile::encodeName(qpath).toStdString();

  // What is there now decides what may be replaced. A link is followed, so that the file it
  // names is the one replaced and the link itself stays.
  struct stat st {};
  bool exists = false;
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      char* real = ::realpath(target.c_str(), nullptr);
      if (!real) {
        if (errno == ENOENT) fail("o link simbólico aponta para um arquivo que não existe");
        fail_errno(errno);
      }
      target = real;
      std::free(real);
      if (::stat(target.c_str(), &st) != 0) fail_errno(errno);
    }
    exists = true;
    if (S_ISDIR(st.st_mode)) fail("o destino é uma pasta");
    if (!S_ISREG(st.st_mode))
      fail(
          "o destino não é um arquivo comum (é um dispositivo, uma fila ou outro arquivo "
          "especial)");
  } else if (errno != ENOENT) {
    fail_errno(errno);
  }

  // The temporary file sits beside the target, so the rename stays on one file system.
  const std::string dir = parent_of(target);
  std::string stem(1, '.');
  stem.append(name_of(target), 0, 200).push_back('.');
  const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  Scratch tmp;
  for (int attempt = 0; tmp.fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x.tmp", QRandomGenerator::global()->generate());
    tmp.path = dir == "/" ? std::string() : dir;
    tmp.path.append(1, '/').append(stem).append(suffix);
    tmp.fd = ::open(tmp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (tmp.fd < 0) {
      const int err = errno;
      tmp.path.clear();  // not ours
      if (err != EEXIST || attempt > 100) fail_errno(err);
    }
  }
  // A replaced file keeps its permissions (the creation mode passed through the umask).
  if (exists) {
    (void)::fchmod(tmp.fd, mode);
    if (::geteuid() == 0) (void)::fchown(tmp.fd, st.st_uid, st.st_gid);
  }

  const char* p = bytes.data();
  auto left = static_cast<std::int64_t>(bytes.size());
  while (left > 0) {
    const std::int64_t n = write_some(tmp.fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    // A write that takes nothing would never finish; it happens on a full device.
    if (n == 0) fail_errno(ENOSPC);
    p += n;
    left -= n;
  }
  // Some file systems only report a full disk when the data reaches it.
  if (::fsync(tmp.fd) != 0 && errno != EINVAL) fail_errno(errno);
  const int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) fail_errno(errno);
  if (::rename(tmp.path.c_str(), target.c_str()) != 0) fail_errno(errno);
  tmp.done = true;
  // The rename itself reaches the disk with the folder.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace veltrano::io
