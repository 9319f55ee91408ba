// The program's images as the forms load them: every path of the drawing table is in the
// resources at the size it was drawn, with something on it.
#include "gui_client/artwork/Artwork.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Artwork, EveryImageLoadsAtItsDrawnSize) {
  for (const artwork::Image& image : artwork::kImages) {
    SCOPED_TRACE(image.path);
    const QImage loaded(QStringLiteral(":/") + QString::fromLatin1(image.path));
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.width(), image.width);
    EXPECT_EQ(loaded.height(), image.height);
    // Drawn, not blank: several colours, some of them opaque.
    std::set<QRgb> colours;
    int opaque = 0;
    for (int y = 0; y < loaded.height(); ++y) {
      for (int x = 0; x < loaded.width(); ++x) {
        const QRgb pixel = loaded.pixel(x, y);
        colours.insert(pixel);
        opaque += qAlpha(pixel) == 255 ? 1 : 0;
      }
    }
    EXPECT_GT(colours.size(), 3u);
    EXPECT_GT(opaque, loaded.width() * loaded.height() / 10);
  }
}

TEST(Artwork, NoImageLiesAtTheLomrixPath) {
  EXPECT_TRUE(QImage(QStringLiteral(":/artwork/lomrix.png")).isNull());
}

}  // namespace
