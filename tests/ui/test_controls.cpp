// How the control panel's numbers are read: a number with a decimal point, whatever the
// user's locale, and nothing else.

#include <gtest/gtest.h>

#include <QString>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "ui/controls.h"

namespace veltrano {
namespace {

struct Case {
  const char* text;
  bool ok;
  double value;
};

void expect_cases() {
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& k :
       {Case{"1.5", true, 1.5}, Case{" -0.5 ", true, -0.5}, Case{"+3", true, 3},
        Case{"1e3", true, 1000}, Case{"-inf", true, -inf}, Case{"Infinity", true, inf},
        Case{"1e400", true, inf}, Case{"-1e-400", true, -0.0}, Case{"", false, 0},
        Case{"  ", false, 0}, Case{"abc", false, 0}, Case{"5abc", false, 0}, Case{"1,5", false, 0},
        Case{"0x10", false, 0}, Case{"+-1", false, 0}, Case{"1 2", false, 0}}) {
    double v = 42;
    EXPECT_EQ(parse_double(QString::fromLatin1(k.text), v), k.ok) << k.text;
    if (k.ok)
      EXPECT_EQ(v, k.value) << k.text;
    else
      EXPECT_EQ(v, 42) << k.text;
  }
  double v = 0;
  EXPECT_TRUE(parse_double(QStringLiteral("nan"), v));
  EXPECT_TRUE(std::isnan(v));
}

TEST(ParseDouble, ReadsWhatANumberFieldAccepts) { expect_cases(); }

// Users of a locale with a decimal comma type numbers with a point all the same.
TEST(ParseDouble, IgnoresTheLocalesDecimalComma) {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  bool tried = false;
  for (const char* name : {"pt_BR.UTF-8", "pt_BR.utf8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
    if (!std::setlocale(LC_NUMERIC, name)) continue;
    tried = true;
    expect_cases();
    break;
  }
  std::setlocale(LC_NUMERIC, before.c_str());
  if (!tried) GTEST_SKIP() << "no locale with a decimal comma is installed";
}

}  // namespace
}  // namespace veltrano
