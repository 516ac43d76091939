// Polar and 3D panels in crowded mosaics: titles and tick numbers of one panel must not run
// over its neighbours, and panels with room keep them.

#include <QImage>
#include <QPainter>

#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

class MosaicCrowdingTest : public UiTest {
 protected:
  void command(const std::string& text) {
    set("expression_entry", QString::fromStdString(text));
    plot_click();
  }
  // rows × cols panels, polar and 3D in turn, each with a long title.
  static std::string crowded(int rows, int cols) {
    std::string s = "mosaic(" + std::to_string(rows) + "," + std::to_string(cols);
    for (int i = 0; i < rows * cols; ++i)
      s += i % 2 ? ", 3D Superfície:sin(x)*cos(y)|Superfície ondulada " + std::to_string(i)
                 : ", Polar:1+cos(4*x)|Rosa de quatro pétalas " + std::to_string(i);
    return s + ")";
  }
  // Pairs of panels whose boxes with decorations overlap (by more than a pixel).
  std::vector<std::pair<int, int>> overlaps() {
    std::vector<QRectF> boxes;
    for (const auto& a : fig().axes()) boxes.push_back(a->tight_rect().adjusted(1, 1, -1, -1));
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j)
        if (boxes[i].intersects(boxes[j])) out.emplace_back(int(i), int(j));
    return out;
  }
  void save(const char* name) {
    QImage img(fig().pixel_size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    fig().render(p);
    img.save(artifact(QString::fromLatin1(name)));
  }
};

TEST_F(MosaicCrowdingTest, CrowdedPolarAnd3DPanelsStayApart) {
  open();
  set("resolution_slider", QStringLiteral("20"));
  for (int n : {4, 12}) {
    SCOPED_TRACE(n);
    command(crowded(n, n));
    ASSERT_EQ(fig().axes().size(), std::size_t(n * n));
    EXPECT_EQ(overlaps(), (std::vector<std::pair<int, int>>{}));
    save(n == 4 ? "mosaic_crowded_4x4.png" : "mosaic_crowded_12x12.png");
  }
}

TEST_F(MosaicCrowdingTest, RoomyPanelsKeepTitlesAndNumbers) {
  open();
  set("font_size_slider", QStringLiteral("12"));
  command("mosaic(1,2, Polar:1+cos(4*x)|Rosa, 3D Superfície:sin(x)*cos(y)|Superfície)");
  ASSERT_EQ(fig().axes().size(), 2u);
  for (const auto& a : fig().axes()) {
    EXPECT_FALSE(a->title().text.empty());
    EXPECT_DOUBLE_EQ(a->title().fontsize, 12);
    EXPECT_TRUE(a->xaxis().labels_visible);
    EXPECT_DOUBLE_EQ(a->xaxis().labelsize, 9);
  }
}

}  // namespace
}  // namespace veltrano::testing
