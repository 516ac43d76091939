#pragma once

// The parts of a zip package (.xlsx, .ods) read through QuaZip within a byte budget, each
// parsed by a QXmlStreamReader: sizes the headers claim are checked before anything is
// inflated, the bytes inflated are counted, and bad XML, truncation and damaged entries are
// refused with the part's name.

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QIODevice>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "io/workbook.h"

namespace veltrano::io::detail {

[[noreturn]] inline void fail(const std::string& msg) { throw WorkbookError(msg); }

// Progress over the bytes of the parts that make up most of a read (sheet, shared strings).
class Meter {
 public:
  explicit Meter(const Progress& progress) : progress_(progress) {}
  void expect(std::uint64_t bytes) { total_ += bytes; }
  // False once the user cancelled.
  bool add(std::uint64_t bytes) {
    done_ += bytes;
    if (!progress_ || cancelled_ || done_ < next_) return !cancelled_;
    next_ = done_ + (std::uint64_t{1} << 20);
    const double share = total_ > 0 ? std::min(1.0, double(done_) / double(total_)) : 0.0;
    cancelled_ = !progress_(share);
    return !cancelled_;
  }
  bool cancelled() const { return cancelled_; }

 private:
  const Progress& progress_;
  // The first report comes after a megabyte: a short read has nothing to show.
  std::uint64_t total_ = 0, done_ = 0, next_ = std::uint64_t{1} << 20;
  bool cancelled_ = false;
};

// Passes reads through to an entry of the package and stops after a byte budget (or when the
// read is cancelled: the XML reader then sees the end of its input).
class BoundedReader : public QIODevice {
 public:
  BoundedReader(QIODevice* inner, std::uint64_t budget, Meter& meter)
      : inner_(inner), left_(budget), meter_(meter) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  bool exceeded() const { return exceeded_; }
  bool failed() const { return failed_; }
  // A run of more than kMaxCellTextBytes without a '<' (one text or tag) was met.
  bool long_text() const { return long_text_; }

 protected:
  qint64 readData(char* data, qint64 max) override {
    if (left_ == 0) {
      char probe;
      if (inner_->read(&probe, 1) == 1) exceeded_ = true;
      return -1;
    }
    const qint64 want =
        static_cast<qint64>(std::min<std::uint64_t>(left_, static_cast<std::uint64_t>(max)));
    const qint64 got = inner_->read(data, want);
    if (got < 0) {
      failed_ = true;
      return -1;
    }
    if (got == 0) return -1;
    left_ -= static_cast<std::uint64_t>(got);
    if (!meter_.add(static_cast<std::uint64_t>(got))) return -1;
    // The XML reader holds a text whole before it hands it on; one longer than any cell is
    // stopped here, before it is held.
    for (const char *p = data, *e = data + got;;) {
      const void* lt = std::memchr(p, '<', static_cast<std::size_t>(e - p));
      if (!lt) {
        run_ += static_cast<std::uint64_t>(e - p);
        break;
      }
      run_ = 0;
      p = static_cast<const char*>(lt) + 1;
    }
    if (run_ > kMaxCellTextBytes) {
      long_text_ = true;
      return -1;
    }
    return got;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QIODevice* inner_;
  std::uint64_t left_;
  Meter& meter_;
  std::uint64_t run_ = 0;
  bool exceeded_ = false;
  bool failed_ = false;
  bool long_text_ = false;
};

inline std::string quoted(const QString& name) {
  std::string s(1, '"');
  s.append(name.toStdString()).push_back('"');
  return s;
}

// Deflate turns one byte into at most about 1032; a header claiming more than that (or more
// compressed bytes than the file has) is false, and is refused before anything is inflated.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

class Package {
 public:
  // kind: the format's extension, for the messages (".xlsx", ".ods").
  Package(QuaZip& zip, std::uint64_t max_bytes, std::uint64_t archive_bytes, Meter& meter,
          const char* kind)
      : zip_(zip), max_(max_bytes), archive_(archive_bytes), meter_(meter), kind_(kind) {}

  bool has(const QString& name) { return zip_.setCurrentFile(name, QuaZip::csInsensitive); }

  // The declared size of a part (0 when it is absent), checked against the limits.
  std::uint64_t declared_size(const QString& name) {
    if (!zip_.setCurrentFile(name, QuaZip::csInsensitive)) return 0;
    QuaZipFileInfo64 info;
    if (!zip_.getCurrentFileInfo(&info)) return 0;
    if (info.uncompressedSize > max_) too_big(name);
    const bool stored = info.method == 0;
    if (info.compressedSize > archive_ ||
        (stored && info.uncompressedSize != info.compressedSize) ||
        (!stored && info.uncompressedSize > info.compressedSize * kMaxDeflateRatio + 4096)) {
      fail("O cabeçalho do arquivo " + kind_ + " declara tamanhos impossíveis para " + quoted(name) + " (" +
           std::to_string(info.compressedSize) + " bytes compactados, " +
           std::to_string(info.uncompressedSize) + " descompactados): o arquivo está danificado.");
    }
    return info.uncompressedSize;
  }

  // Reads one part's bytes with `body`, which pulls them from the device it is given. Fails
  // like parse on a part beyond the bound, a damaged entry or a text longer than any cell.
  template <class Body>
  void read(const QString& name, Body&& body) {
    QuaZipFile entry(&zip_);
    open_entry(entry, name);
    BoundedReader bounded(&entry, max_, meter_);
    try {
      body(static_cast<QIODevice&>(bounded));
    } catch (const NotPlain&) {
      // A read stopped by the user or by a bound is not a sheet of another kind.
      if (meter_.cancelled()) throw ReadCancelled();
      check(bounded, name);
      throw;
    }
    if (meter_.cancelled()) throw ReadCancelled();
    check(bounded, name);
    close_entry(entry, name);
  }

  // Parses one part with `body`, which pulls from the reader. Fails on bad XML, on a part
  // beyond the size bound and on a damaged entry.
  template <class Body>
  void parse(const QString& name, Body&& body) {
    QuaZipFile entry(&zip_);
    open_entry(entry, name);
    BoundedReader bounded(&entry, max_, meter_);
    QXmlStreamReader xml(&bounded);
    body(xml);
    if (meter_.cancelled()) throw ReadCancelled();
    check(bounded, name);
    if (xml.hasError()) {
      // The reader's own text is English; its kind of error is said here.
      const char* why = xml.error() == QXmlStreamReader::PrematureEndOfDocumentError
                            ? "o conteúdo termina antes do fim (parte truncada)"
                            : "o texto não é XML bem formado";
      fail("XML inválido em " + quoted(name) + " (linha " + std::to_string(xml.lineNumber()) +
           ", coluna " + std::to_string(xml.columnNumber()) + "): " + why + ".");
    }
    close_entry(entry, name);
  }

 private:
  // The part by name, its declared size within the bound, opened for reading.
  void open_entry(QuaZipFile& entry, const QString& name) {
    if (!zip_.setCurrentFile(name, QuaZip::csInsensitive))
      fail("Parte ausente no arquivo " + kind_ + ": " + quoted(name));
    declared_size(name);
    zip_.setCurrentFile(name, QuaZip::csInsensitive);
    if (!entry.open(QIODevice::ReadOnly))
      fail("Não foi possível descompactar " + quoted(name) + " do arquivo " + kind_ + ".");
  }
  // Closing checks the entry's checksum: damage shows only there.
  void close_entry(QuaZipFile& entry, const QString& name) const {
    entry.close();
    if (entry.getZipError() != UNZ_OK)
      fail("Erro ao descompactar " + quoted(name) + " do arquivo " + kind_ + " (dados corrompidos).");
  }
  void check(const BoundedReader& bounded, const QString& name) const {
    if (bounded.exceeded()) too_big(name);
    if (bounded.long_text()) {
      fail("O arquivo " + kind_ + " tem em " + quoted(name) + " um texto de mais de " +
           std::to_string(kMaxCellTextBytes) +
           " bytes, maior que qualquer célula (que tem no máximo 32767 caracteres): o arquivo "
           "está danificado ou não é uma planilha.");
    }
    if (bounded.failed()) fail("Erro ao descompactar " + quoted(name) + " do arquivo " + kind_ + ".");
  }
  [[noreturn]] void too_big(const QString& name) const {
    fail("Parte " + quoted(name) + " do arquivo " + kind_ + " excede o limite de " + std::to_string(max_) +
         " bytes descompactados.");
  }
  QuaZip& zip_;
  std::uint64_t max_;
  std::uint64_t archive_;
  Meter& meter_;
  std::string kind_;
};

}  // namespace veltrano::io::detail
