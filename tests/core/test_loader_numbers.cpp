// Numbers read by the text loader are the correctly rounded doubles of their decimal text, on
// every conversion path (short and long digit strings, large and tiny exponents, subnormals).

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/experimental/loader.h"
#include "numeric/simd_level.h"

namespace veltrano::experimental {
namespace {

TEST(LoaderNumbers, EveryFormReadsAsTheCorrectlyRoundedDouble) {
  std::mt19937_64 rng(11);
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "0.0",
                                    "-0.000",
                                    "1e-400",
                                    "-1e-400",
                                    "1e400",
                                    "4.9e-324",
                                    "2.4703282292062327e-324",
                                    "2.4703282292062328e-324",
                                    "1.7976931348623157e308",
                                    "9007199254740993",
                                    "9007199254740992.5",
                                    "123456789012345678901234567890",
                                    "0.1000000000000000055511151231257827",
                                    ".5",
                                    "00000000000000000000000012.5",
                                    "7.e3"};
  char buf[64];
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const char* fmt[] = {"%.17g", "%.6e", "%.3f", "%.12g", "%.20e", "%.1e"};
    std::snprintf(buf, sizeof buf, fmt[i % 6], i % 6 == 2 ? std::fmod(v, 1e12) : v);
    texts.emplace_back(buf);
    std::snprintf(buf, sizeof buf, "%.8f", static_cast<double>(rng() % 100000000) * 1e-8);
    texts.emplace_back(buf);
  }
  std::string file;
  for (const std::string& t : texts) file += "1\t" + t + "\n";
  const DataTable table = parse_text_table(file);
  ASSERT_EQ(table.columns.size(), 2u);
  // The row of a number beyond the doubles' range is dropped.
  std::erase(texts, "1e400");
  ASSERT_EQ(static_cast<std::size_t>(table.columns[1].size()), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    double want = 0;
    const char* b = t.data();
    std::from_chars(b, b + t.size(), want);
    if (t == "1e-400" || t == "-1e-400") want = t[0] == '-' ? -0.0 : 0.0;
    if (t == "7.e3") want = 7.0;  // "7." reads 7; the rest is not part of the number
    const double got = table.columns[1][static_cast<Eigen::Index>(i)];
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t << " read as " << got;
  }
}

// Every length of integer part, fraction and exponent around the short reader's limits (a
// window of 16 bytes, 15 digits, 8 digits a part, 4 exponent digits), read in a long text and
// alone in a short one (where fewer bytes follow than the short reader needs). The value is
// the correctly rounded one either way.
TEST(LoaderNumbers, EveryShapeReadsTheSameInLongAndShortText) {
  std::vector<std::string> texts;
  const char* exponents[] = {"", "e5", "E-5", "e+022", "e-23", "e308", "e-330", "e1234", "e00012"};
  for (int n1 = 0; n1 <= 17; ++n1) {
    for (int n2 = 0; n2 <= 17; ++n2) {
      if (n1 + n2 == 0) continue;
      std::string digits;
      for (int k = 0; k < n1; ++k) digits += static_cast<char>('1' + (k * 7 + n2) % 9);
      if (n2 > 0) digits += '.';
      for (int k = 0; k < n2; ++k) digits += static_cast<char>('0' + (k * 3 + n1) % 10);
      for (const char* sign : {"", "-", "+"}) {
        for (const char* ex : exponents) texts.push_back(sign + digits + ex);
      }
    }
  }
  std::string file;
  for (const std::string& t : texts) file += "1\t" + t + "\n";
  // The plain reader and the one with byte shuffles (where the processor has them).
  const numeric::SimdLevel best = numeric::simd_level();
  for (const auto level : {numeric::SimdLevel::Sse2, best}) {
    numeric::set_simd_level(level);
    SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)));
    const DataTable table = parse_text_table(file);
    // Rows of numbers beyond the doubles' range are dropped; the others keep their order.
    std::vector<std::string> finite;
    for (const auto& t : texts)
      if (std::isfinite(std::strtod(t.c_str(), nullptr))) finite.push_back(t);
    ASSERT_EQ(static_cast<std::size_t>(table.columns[1].size()), finite.size());
    for (std::size_t i = 0; i < finite.size(); ++i) {
      const double want = std::strtod(finite[i].c_str(), nullptr);
      const double got = table.columns[1][static_cast<Eigen::Index>(i)];
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << finite[i] << " read as " << got;
      if (level != best) continue;
      const double alone = parse_text_table(finite[i] + " 1").columns[0][0];
      EXPECT_EQ(std::memcmp(&alone, &want, sizeof alone), 0) << finite[i] << " alone: " << alone;
    }
  }
  numeric::set_simd_level(best);
}

}  // namespace
}  // namespace veltrano::experimental
