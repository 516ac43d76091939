// The one save path: checked writes, the old file kept on every failure, special targets refused.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>

#include "../support/write_fault.h"
#include "io/save_file.h"

namespace veltrano::testing {
namespace {

// Empties and recreates the running test's own folder, so a second call in the same test would
// wipe what the first part had written. Parameterised test names contain a slash, which is
// replaced to keep the folder one level deep.
QString scratch() {
  const QString d =
      QStringLiteral(VELTRANO_ARTIFACT_DIR "/scratch/io_") +
      QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name())
          .replace(QLatin1Char('/'), QLatin1Char('_'));
  QDir(d).removeRecursively();
  QDir().mkpath(d);
  return d;
}

QByteArray read_all(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Only SaveError is turned into text; another exception type goes on and fails the test. The
// marker "<saved>" makes an unexpected success differ from the reasons compared below.
std::string failure_of(const QString& path, const QByteArray& bytes) {
  try {
    io::save_file(path, bytes);
  } catch (const io::SaveError& e) {
    return e.what();
  }
  return "<saved>";
}

// Nothing but the target is left in the folder (no temporary file).
QStringList entries(const QString& dir) {
  // System is needed to list pipes, devices and broken links, Hidden to list dot files. QDir sorts
  // by name by default, and the list comparisons rely on that order.
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

const QByteArray kOld("{\n  \"mode\": \"theoretical\"\n}");
// Longer than the largest fault budget below (4096), so the write cannot be complete before the
// fault sets in.
const QByteArray kNew(20000, 'n');

struct FaultCase {
  const char* name;
  std::int64_t budget;
  int err;
  const char* reason;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct is shown as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SaveFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SaveFault, KeepsTheOldFileAndSaysWhyInPortuguese) {
  const FaultCase& fc = GetParam();
  const QString dir = scratch();
  const QString path = dir + QStringLiteral("/p.vlp");
  io::save_file(path, kOld);
  {
    // The named object keeps the fault in force up to the end of the block, so the checks after it
    // read and write normally.
    const auto fault = WriteFault::fail_after(fc.budget, fc.err);
    EXPECT_EQ(failure_of(path, kNew), fc.reason);
    // Shows that the save did reach the faulted write; the old file would also survive a save that
    // stopped earlier.
    EXPECT_GE(fault.calls(), 1);
  }
  EXPECT_EQ(read_all(path), kOld);
  EXPECT_EQ(entries(dir), QStringList{QStringLiteral("p.vlp")});
  // With the fault gone the same save goes through.
  io::save_file(path, kNew);
  EXPECT_EQ(read_all(path), kNew);
}

// The case with err 0 carries no errno value, yet must still be reported as a full disk. The
// lambda's names become part of the test names, so they have to be unique.
INSTANTIATE_TEST_SUITE_P(
    Faults, SaveFault,
    ::testing::Values(FaultCase{"FullAtOnce", 0, ENOSPC, "não há espaço livre no disco"},
                      FaultCase{"FullAfterSomeBytes", 4096, ENOSPC, "não há espaço livre no disco"},
                      FaultCase{"WriteTakesNothing", 100, 0, "não há espaço livre no disco"},
                      FaultCase{"Quota", 10, EDQUOT, "a cota de disco do usuário se esgotou"},
                      FaultCase{"DeviceError", 0, EIO, "erro de entrada e saída no dispositivo"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveFile, ShortWritesAreCarriedOnToTheEnd) {
  const QString path = scratch() + QStringLiteral("/a.png");
  const auto fault = WriteFault::short_writes(7);
  io::save_file(path, kNew);
  EXPECT_EQ(read_all(path), kNew);
  // 20000 / 7 is 2857 in whole numbers, and at most 7 bytes a call needs 2858 calls, so a save
  // that bypassed the short writes would fail here.
  EXPECT_GE(fault.calls(), 20000 / 7);
}

TEST(SaveFile, OnlyRegularFilesOrNewNamesAreWritten) {
  const QString dir = scratch();
  // A pipe would block a reader and a device would be replaced by a plain file.
  const QString fifo = dir + QStringLiteral("/fifo.vlp");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_EQ(failure_of(fifo, kNew),
            "o destino não é um arquivo comum (é um dispositivo, uma fila ou outro arquivo "
            "especial)");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  const QString dev = dir + QStringLiteral("/null.png");
  // Creating a device node takes privileges, so this part runs only where mknod succeeds. The
  // reason's wording is left open; what counts is that the node is still a device afterwards.
  if (::mknod(QFile::encodeName(dev).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    EXPECT_NE(failure_of(dev, kNew), "<saved>");
    ASSERT_EQ(::stat(QFile::encodeName(dev).constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  EXPECT_EQ(failure_of(dir, kNew), "o destino é uma pasta");
  EXPECT_EQ(failure_of(dir + QStringLiteral("/none/x.vlp"), kNew), "a pasta não existe");
  EXPECT_EQ(failure_of(QString(), kNew), "nenhum nome de arquivo foi dado");
}

TEST(SaveFile, ReplacingKeepsPermissionsAndLinks) {
  const QString dir = scratch();
  const QString path = dir + QStringLiteral("/p.vlp");
  io::save_file(path, kOld);
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
  const QString link = dir + QStringLiteral("/link.vlp");
  ASSERT_TRUE(QFile::link(path, link));
  // Saving through the link must change the file behind it. A temporary file renamed onto the
  // link's own name would replace the link and leave p.vlp with the old bytes.
  io::save_file(link, kNew);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(read_all(path), kNew);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // The mask drops the file type bits, leaving the permissions that chmod set above.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A link to nowhere is not silently turned into a file.
  const QString dangling = dir + QStringLiteral("/dangling.vlp");
  ASSERT_TRUE(QFile::link(dir + QStringLiteral("/gone"), dangling));
  EXPECT_EQ(failure_of(dangling, kNew), "o link simbólico aponta para um arquivo que não existe");
}

TEST(SaveFile, ReadOnlyFolderIsReportedUnlessRoot) {
  const QString dir = scratch() + QStringLiteral("/ro");
  QDir().mkpath(dir);
  const QString path = dir + QStringLiteral("/p.vlp");
  io::save_file(path, kOld);
  ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0500), 0);
  // The result is kept and the folder made writable again before a check or skip can leave the
  // test, so that scratch() can delete it on the next run.
  const std::string got = failure_of(path, kNew);
  ::chmod(QFile::encodeName(dir).constData(), 0700);
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  EXPECT_EQ(got, "permissão negada");
  EXPECT_EQ(read_all(path), kOld);
}

// The same on a real full file system, where the machine lets the test mount one.
TEST(SaveFile, RealFullDiskKeepsTheOldFile) {
  SmallFileSystem fs(scratch() + QStringLiteral("/mnt"), 64);
  if (!fs.mounted()) GTEST_SKIP() << fs.why();
  const QString path = fs.dir() + QStringLiteral("/p.vlp");
  io::save_file(path, kOld);
  // The old file has to be in place before this, since filling the disk leaves no room to write
  // it.
  fs.fill();
  EXPECT_EQ(failure_of(path, kNew), "não há espaço livre no disco");
  EXPECT_EQ(read_all(path), kOld);
  EXPECT_EQ(entries(fs.dir()), (QStringList{QStringLiteral("filler"), QStringLiteral("p.vlp")}));
  // Read-only: refused with its own reason, also for root.
  ASSERT_TRUE(fs.remount_read_only());
  EXPECT_EQ(failure_of(path, kNew), "o sistema de arquivos é somente leitura");
  EXPECT_EQ(read_all(path), kOld);
}

}  // namespace
}  // namespace veltrano::testing
