// The parts of the project file that need no window: embedded tables, data-file paths, the
// format version and the limits of files with data.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <string>

#include "core/user_error.h"
#include "support/address_space.h"
#include "ui/project/control_table.h"
#include "ui/project/data_paths.h"
#include "ui/project/embedded_table.h"
#include "ui/project_file.h"

namespace veltrano {
namespace {

using project::decode_table;
using project::encode_table;

// Checks the project format by calling its functions directly, with no window or dialog: tables go
// through encoding and decoding, paths through storing and resolving, and whole projects through
// parsing, formatting and the size check. A refusal arrives as UserError, and most tests also look
// for a fragment of its Portuguese message, so rewording a message can break them. Doubles are
// compared by their bytes because == would call NaN different from itself and -0.0 equal to 0.0.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every double comes back with its bits, for every length's padding.
TEST(EmbeddedTable, ColumnsComeBackBitForBit) {
  // Eight values, as many as the longest column below; a column of n rows takes the first n of
  // them.
  const double specials[] = {0.0,
                             -0.0,
                             1.0 / 3.0,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             6.02214076e23};
  // A column takes 8n bytes and base64 works in groups of three, so 8, 16 and 24 bytes end in one,
  // two and no padding characters. Lengths 1 to 8 go through each of these endings at least twice.
  for (std::size_t n = 1; n <= 8; ++n) {
    DataTable t;
    t.names = {"x", "sinal ∂"};
    ArrayXd a(static_cast<Eigen::Index>(n)), b(static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < n; ++i) {
      a[static_cast<Eigen::Index>(i)] = specials[i];
      // The double just above 1.0 differs from it only in the last bit, so these products show any
      // rounding on the way.
      b[static_cast<Eigen::Index>(i)] = std::nextafter(1.0, 2.0) * static_cast<double>(i);
    }
    t.columns = {a, b};
    // Going through text, as a file would, also tests that the encoded table survives being
    // written and parsed.
    const auto j = nlohmann::json::parse(encode_table(t).dump());
    const DataTable back = decode_table(j, "os dados importados");
    // The names and sizes are asserted, not just expected, because the loops below index by them.
    ASSERT_EQ(back.names, t.names);
    ASSERT_EQ(back.columns.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      ASSERT_EQ(back.columns[k].size(), t.columns[k].size());
      for (Eigen::Index i = 0; i < t.columns[k].size(); ++i)
        EXPECT_TRUE(same_bits(back.columns[k][i], t.columns[k][i])) << n << " " << k << " " << i;
    }
  }
  // The coding is the standard one: 1.0 is 00 00 00 00 00 00 f0 3f.
  const double one = 1.0;
  // Six zero bytes give eight A's; the last two, f0 3f, give "8D8" and one padding character.
  EXPECT_EQ(project::base64_of_doubles(&one, 1), "AAAAAAAA8D8=");
}

TEST(EmbeddedTable, DamagedTablesAreRefusedByName) {
  const double v[2] = {1, 2};
  // Two doubles are 16 bytes. The case that claims 3 rows would need 24, so this same text becomes
  // a short column there.
  const std::string good = project::base64_of_doubles(v, 2);
  // The name labels a failure; says is the part of the message that tells which check refused the
  // table.
  struct Case {
    const char* name;
    nlohmann::json j;
    const char* says;
  };
  // Each entry departs from a good one-column table of two rows. A negative row count is reported
  // like a missing one, while 0 and 2^40 count as numbers and fail the range check instead.
  const Case cases[] = {
      {"not an object", nlohmann::json::array(), "não formam uma tabela"},
      {"no rows", {{"names", {"x"}}, {"columns", {good}}}, "faltam"},
      {"negative rows", {{"names", {"x"}}, {"rows", -2}, {"columns", {good}}}, "faltam"},
      {"zero rows", {{"names", {"x"}}, {"rows", 0}, {"columns", {good}}}, "entre 1 e"},
      {"too many rows", {{"names", {"x"}}, {"rows", std::size_t{1} << 40}, {"columns", {good}}},
       "entre 1 e"},
      {"names and columns differ", {{"names", {"x", "y"}}, {"rows", 2}, {"columns", {good}}},
       "não confere"},
      {"a name not a text", {{"names", {1}}, {"rows", 2}, {"columns", {good}}}, "nome de coluna"},
      {"short column", {{"names", {"x"}}, {"rows", 3}, {"columns", {good}}},
       "a coluna \"x\" não traz 3 números"},
      {"not base64", {{"names", {"x"}}, {"rows", 2}, {"columns", {std::string(good.size(), '*')}}},
       "a coluna \"x\""},
      {"loose padding bits",
       {{"names", {"x"}}, {"rows", 2}, {"columns", {good.substr(0, good.size() - 2) + "B="}}},
       "a coluna \"x\""},
      {"a number for a column", {{"names", {"x"}}, {"rows", 2}, {"columns", {5}}}, "a coluna \"x\""},
  };
  for (const Case& c : cases) {
    try {
      decode_table(c.j, "os dados importados");
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const UserError& e) {
      const std::string what = e.what();
      // The name given to decode_table must appear in the message, so the user knows which table
      // is damaged.
      EXPECT_NE(what.find("O projeto tem os dados importados incluídos, mas "), std::string::npos)
          << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
    }
  }
}

// A table claiming more rows than its texts hold is refused before room is made for the rows:
// a file of a hundred bytes must not make the program ask for 512 MiB (with the address space
// held to 256 MiB more than in use, asking would fail with bad_alloc instead of the message).
TEST(EmbeddedTable, ClaimedRowsAreCheckedBeforeRoomIsMade) {
  // The row count is the largest allowed, so the range check lets it pass and only the length of
  // the text can refuse it: "AAAA" holds 3 bytes, where 67108864 rows need 536870912.
  const nlohmann::json j = {
      {"names", {"x"}}, {"rows", project::kMaxEmbeddedRows}, {"columns", {"AAAA"}}};
  veltrano::testing::AddressSpaceCap cap(std::size_t{256} << 20);
  // Without the cap in force a large allocation could succeed unnoticed, and the test would prove
  // nothing.
  ASSERT_TRUE(cap.held());
  std::string what;
  bool refused = false;
  try {
    decode_table(j, "os dados importados");
  } catch (const UserError& e) {
    // Set only for UserError; a bad_alloc lands in the next handler, which keeps its text for the
    // failure report.
    refused = true;
    what = e.what();
  } catch (const std::exception& e) {
    what = e.what();
  }
  // Lifted before the checks, so that reporting a failure has memory to work with.
  cap.release();
  EXPECT_TRUE(refused) << what;
  EXPECT_NE(what.find("não traz 67108864 números"), std::string::npos) << what;
}

// Saving refuses what opening would: a project that could not be opened again is not written.
TEST(EmbeddedTable, TablesOpeningWouldRefuseAreNotSaved) {
  // Gives the message of the refusal, or an empty text when the table is accepted.
  const auto refused = [](const DataTable& t) {
    try {
      project::check_embeddable(t, "o arquivo da lente térmica a.txt");
      return std::string();
    } catch (const UserError& e) {
      return std::string(e.what());
    }
  };
  DataTable ok{{"x", "y"}, {ArrayXd::LinSpaced(3, 0, 1), ArrayXd::LinSpaced(3, 1, 2)}};
  EXPECT_EQ(refused(ok), "");
  EXPECT_NO_THROW(decode_table(encode_table(ok), "x"));
  // From here each table breaks one rule: no rows, columns of 3 and 2 rows, one name for two
  // columns, a name one character too long, and one column too many.
  DataTable empty{{"x"}, {ArrayXd()}};
  DataTable uneven{{"x", "y"}, {ArrayXd::Zero(3), ArrayXd::Zero(2)}};
  DataTable unnamed{{"x"}, {ArrayXd::Zero(3), ArrayXd::Zero(3)}};
  DataTable long_name{{std::string(project::kMaxEmbeddedName + 1, 'n')}, {ArrayXd::Zero(3)}};
  DataTable wide;
  // The <= makes one column more than the limit; each has a single row, so only their number is
  // wrong.
  for (std::size_t k = 0; k <= project::kMaxEmbeddedColumns; ++k) {
    wide.names.push_back("c");
    wide.columns.push_back(ArrayXd::Zero(1));
  }
  for (const DataTable* t : {&empty, &uneven, &unnamed, &long_name, &wide}) {
    const std::string what = refused(*t);
    // rfind from position 0 matches only at the start; an accepted table gives an empty text and
    // fails here too.
    EXPECT_EQ(what.rfind("Não é possível incluir o arquivo da lente térmica a.txt no projeto: ", 0),
              0u)
        << what;
    // The opening side must refuse the same table, which keeps the two sets of limits in step.
    EXPECT_THROW(decode_table(encode_table(*t), "x"), UserError);
  }
}

TEST(DataPaths, RelativeBesideOrBelowTheProjectAbsoluteElsewhere) {
  struct Case {
    const char* file;
    const char* project;
    const char* stored;
  };
  // The folder medidas2 begins with the same letters as medidas but is not below it, so whole path
  // components must be compared. Dots are resolved first: ./x/../c.dat is stored as c.dat.
  for (const Case& c : {Case{"/home/ana/medidas/a.csv", "/home/ana/medidas/p.vlp", "a.csv"},
                        Case{"/home/ana/medidas/dia 2/b.txt", "/home/ana/medidas/p.vlp",
                             "dia 2/b.txt"},
                        Case{"/home/ana/medidas/./x/../c.dat", "/home/ana/medidas/p.vlp", "c.dat"},
                        Case{"/home/ana/outros/a.csv", "/home/ana/medidas/p.vlp",
                             "/home/ana/outros/a.csv"},
                        Case{"/home/ana/medidas2/a.csv", "/home/ana/medidas/p.vlp",
                             "/home/ana/medidas2/a.csv"},
                        Case{"/dados.csv", "/home/ana/p.vlp", "/dados.csv"}}) {
    EXPECT_EQ(project::stored_path(c.file, c.project), c.stored) << c.file;
    // And back, from wherever the project now lies when relative.
    const std::string expected = std::filesystem::path(c.file).lexically_normal().string();
    EXPECT_EQ(project::resolved_path(c.stored, c.project).string(), expected) << c.file;
  }
  // The same stored text follows the project to another folder, which is the use of keeping it
  // relative.
  EXPECT_EQ(project::resolved_path("dia 2/b.txt", "/mnt/pen/proj/p.vlp").string(),
            "/mnt/pen/proj/dia 2/b.txt");
}

TEST(ProjectFormat, VersionAndNoticeOfNewerFiles) {
  // A project without format_version counts as format 1.
  EXPECT_EQ(project_version(nlohmann::json::parse(R"({"xmin": "1"})")), 1);
  EXPECT_EQ(project_version(parse_project(R"({"format_version": 2})")), 2);
  // An unknown member alone gives no notice; the version must also be newer.
  EXPECT_FALSE(newer_format_notice(parse_project(R"({"format_version": 2, "zzz": 1})")));
  const auto newer = parse_project(
      R"({"format_version": 7, "xmin": "1", "show_legend": 0, "annotations": {}, "hologram": [1], "ai": "x"})");
  const auto notice = newer_format_notice(newer);
  ASSERT_TRUE(notice);
  // Only the unknown members are listed, in alphabetical order: "ai" comes first though the file
  // has "hologram" before it.
  EXPECT_EQ(*notice,
            "Este projeto foi gravado por uma versão mais nova do VELTRANO (formato 7; esta "
            "versão lê até o formato 2). O que esta versão não conhece foi ignorado: "
            "\"ai\", \"hologram\".");
  // A text, zero, a fraction and a negative number: the version must be a whole number from 1 up.
  for (const char* bad : {R"({"format_version": "2"})", R"({"format_version": 0})",
                          R"({"format_version": 2.5})", R"({"format_version": -1})"}) {
    try {
      parse_project(bad);
      ADD_FAILURE() << bad;
    } catch (const UserError& e) {
      EXPECT_NE(std::string(e.what()).find("format_version"), std::string::npos) << e.what();
    }
  }
}

// Each member on its own line, structured values too; a control's key is never repeated.
TEST(ProjectFormat, OneMemberALineAndOneRowAControl) {
  // The ordered kind keeps members as inserted, so "mode" stays ahead of "annotations" in the
  // expected text.
  nlohmann::ordered_json p;
  p["mode"] = "theoretical";
  p["format_version"] = 2;
  p["annotations"] = {{"texts", {{{"text", "Olá"}, {"x", 0.5}}}}};
  EXPECT_EQ(format_project(p),
            "{\n  \"mode\": \"theoretical\",\n  \"format_version\": 2,\n"
            "  \"annotations\": {\"texts\":[{\"text\":\"Ol\\u00e1\",\"x\":0.5}]}\n}");
  std::set<std::string> keys, controls;
  for (const auto& m : project::control_members()) {
    // insert gives false in second for a key already present, so a repeated one is reported by
    // name.
    EXPECT_TRUE(keys.insert(m.key).second) << m.key;
    EXPECT_TRUE(controls.insert(m.control).second) << m.control;
  }
  int first = 0;
  for (const auto& m : project::control_members()) first += m.first_format;
  EXPECT_EQ(first, 40);  // with "mode", the 41 of the first format
}

// Past 16 MiB only with data tables, and then only in texts (no millions of small values).
TEST(ProjectFormat, LargeFilesOnlyWithTablesInTexts) {
  // 17 MiB is 17825792 bytes, enough to pass the 16777216 limit by itself.
  const std::string big_text(17 << 20, 'A');
  const auto expect_refused = [](const std::string& bytes, const char* says) {
    try {
      parse_project(bytes);
      ADD_FAILURE() << says;
    } catch (const UserError& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
  };
  // Accepted: a long text in a section that carries tables (the imported data, the
  // thermal-lens files, the batch).
  for (const char* key : {"data", "thermal_lens_files", "batch_samples"})
    EXPECT_NO_THROW(parse_project(R"({"format_version": 2, ")" + std::string(key) +
                                  R"(": [{"x": ")" + big_text + "\"}]}"))
        << key;
  // Refused: the same text elsewhere, or as a number list.
  expect_refused(R"({"format_version": 2, "notes": ")" + big_text + "\"}",
                 "um projeto tem poucos kilobytes e o limite é 16777216 bytes");
  // A "data" member inside another object does not raise the limit; it has to be at the top level.
  expect_refused(R"({"format_version": 2, "nested": {"data": ")" + big_text + "\"}}",
                 "o limite é 16777216 bytes");
  // Here the section is one that may be large, but its bulk lies in numbers outside any text, so
  // the lower limit holds.
  std::string numbers = R"({"format_version": 2, "data": [)";
  while (numbers.size() < (17u << 20)) numbers += "1,";
  numbers += "1]}";
  expect_refused(numbers, "o limite é 16777216 bytes");
  // On saving: the same two limits, said before anything is written.
  nlohmann::ordered_json plain;
  plain["mode"] = "theoretical";
  // The size is passed as an argument, so the limits can be tried without building a text that
  // large.
  EXPECT_THROW(check_project_size(plain, kMaxProjectBytes + 1), UserError);
  for (const char* key : {"data", "thermal_lens_files", "batch_samples"}) {
    nlohmann::ordered_json with_data = plain;
    // An empty array is enough: the presence of the member selects the higher limit, which still
    // refuses one byte more.
    with_data[key] = nlohmann::ordered_json::array();
    EXPECT_NO_THROW(check_project_size(with_data, kMaxProjectBytes + 1)) << key;
    EXPECT_THROW(check_project_size(with_data, kMaxProjectWithDataBytes + 1), UserError) << key;
  }
}

}  // namespace
}  // namespace veltrano
