// Draws the dialog program's images from plain shapes (no fonts, no icon themes) and writes them
// as PNG files below the given folder, at the paths and sizes of apps/gui_client/artwork/Artwork.h:
//   draw_artwork apps/gui_client
// scripts/draw-artwork builds and runs it; the PNG files it writes are committed, so that the
// build itself draws nothing.
#include "gui_client/artwork/Artwork.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRadialGradient>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>

namespace {

// The six colours that all the drawings below pick from.
const QColor kNavy(0x02, 0x2b, 0x3a);
const QColor kTeal(0x1f, 0x7a, 0x8c);
const QColor kSea(0x2a, 0x9d, 0x8f);
const QColor kSky(0xbf, 0xdb, 0xf7);
const QColor kAmber(0xe1, 0xa6, 0x24);
const QColor kSand(0xf4, 0xd0, 0x6f);

// The gradient runs top to bottom in painter coordinates, so a filled shape shades from `from` at
// y=top to `to` at y=bottom, whatever its x.
QLinearGradient vertical(qreal top, qreal bottom, const QColor& from, const QColor& to) {
  QLinearGradient gradient(0, top, 0, bottom);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  return gradient;
}

// A thick arrow over a tray: pointing down into it (download) or up out of it (upload).
void drawTransferArrow(QPainter& p, bool down) {
  // Points are pixels, since main never scales the painter.
  QPolygonF arrow;
  if (down) {
    // Downward: a shaft x 12-20 from y 2 to 12, then a head 5-27 wide whose tip is at (16, 24).
    arrow << QPointF(12, 2) << QPointF(20, 2) << QPointF(20, 12) << QPointF(27, 12)
          << QPointF(16, 24) << QPointF(5, 12) << QPointF(12, 12);
  } else {
    // Upward: the tip is at (16, 2) and the head widens to x 5-27 at y 14, above a shaft x 12-20
    // down to y 24.
    arrow << QPointF(16, 2) << QPointF(27, 14) << QPointF(20, 14) << QPointF(20, 24)
          << QPointF(12, 24) << QPointF(12, 14) << QPointF(5, 14);
  }
  p.setPen(QPen(kNavy, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(vertical(2, 24, kSea.lighter(130), kTeal));
  p.drawPolygon(arrow);
  p.setPen(QPen(kNavy, 3, Qt::SolidLine, Qt::RoundCap));
  // The tray is one 3-pixel line at y 28.5; the half pixel puts its edges on pixel boundaries at
  // 27 and 30.
  p.drawLine(QPointF(5, 28.5), QPointF(27, 28.5));
}

void drawFolder(QPainter& p) {
  QPainterPath back;
  // Traces the back panel and its tab: the top edge steps from y 10 up to y 7 between x 14.5 and
  // 12.
  back.moveTo(3, 7);
  back.lineTo(12, 7);
  back.lineTo(14.5, 10);
  back.lineTo(27, 10);
  back.lineTo(27, 27);
  back.lineTo(3, 27);
  back.closeSubpath();
  p.setPen(QPen(kNavy, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kAmber);
  p.drawPath(back);
  QPolygonF flap;
  // The front flap is wider at the top (x 7-31) than at the bottom (3-27) and is drawn after the
  // back, so it covers the back's lower part.
  flap << QPointF(7, 14) << QPointF(31, 14) << QPointF(27, 27) << QPointF(3, 27);
  p.setBrush(vertical(14, 27, kSand, kAmber));
  p.drawPolygon(flap);
}

void drawSliders(QPainter& p) {
  // Three rails at y 8, 16 and 24, each with one knob at a different x; the middle knob gets the
  // other colour.
  const qreal rails[] = {8, 16, 24};
  const qreal knobs[] = {11, 21, 14};
  for (int i = 0; i < 3; ++i) {
    // The rail pen is set again on each pass because the knob's thinner pen would otherwise
    // remain.
    p.setPen(QPen(kNavy, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, rails[i]), QPointF(28, rails[i]));
    p.setPen(QPen(kNavy, 1.2));
    p.setBrush(i == 1 ? kAmber : kSea);
    p.drawEllipse(QPointF(knobs[i], rails[i]), 4, 4);
  }
}

void drawHelp(QPainter& p) {
  // The gradient's centre lies up and left of the ball's centre (16, 16), so that side is lighter.
  QRadialGradient ball(QPointF(12, 10), 18);
  ball.setColorAt(0, kSky);
  ball.setColorAt(1, kTeal);
  p.setPen(QPen(kNavy, 1.2));
  p.setBrush(ball);
  p.drawEllipse(QPointF(16, 16), 14, 14);
  // A question mark from an arc, a stroke and a dot.
  QPainterPath hook;
  // Qt angles are degrees counter-clockwise from 3 o'clock; starting at 160 and sweeping -250 runs
  // clockwise over the top and ends at the circle's bottom, (16, 16), from where lineTo draws the
  // stem to (16, 19).
  hook.arcMoveTo(QRectF(11, 6, 10, 10), 160);
  hook.arcTo(QRectF(11, 6, 10, 10), 160, -250);
  hook.lineTo(16, 19);
  // With no brush the open path is only stroked; a brush would also fill the area inside the hook.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(hook);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(16, 24.5), 2, 2);
}

// The program's own icon: an upload and a download arrow on a rounded tile.
void drawProgramIcon(QPainter& p) {
  // The tile spans 2 to 62 on both axes, with corner radii of 12.
  p.setPen(QPen(kNavy, 2));
  p.setBrush(vertical(2, 62, kTeal, kNavy));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  // x is the arrow's centre line; each shape spans x-12 to x+12, so the arrows at 20 and 44 both
  // reach x 32, but their heads sit at different heights and do not overlap.
  auto arrow = [&p](qreal x, bool down, const QColor& colour) {
    QPolygonF shape;
    if (down) {
      shape << QPointF(x - 5, 12) << QPointF(x + 5, 12) << QPointF(x + 5, 34) << QPointF(x + 12, 34)
            << QPointF(x, 52) << QPointF(x - 12, 34) << QPointF(x - 5, 34);
    } else {
      shape << QPointF(x, 12) << QPointF(x + 12, 30) << QPointF(x + 5, 30) << QPointF(x + 5, 52)
            << QPointF(x - 5, 52) << QPointF(x - 5, 30) << QPointF(x - 12, 30);
    }
    p.setPen(QPen(kNavy, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawPolygon(shape);
  };
  arrow(20, false, kAmber);
  arrow(44, true, kSky);
}

// The organisation's mark: a broad chevron over a bar, with a dot in its notch.
void drawLogo(QPainter& p) {
  QPolygonF chevron;
  // The inner edges meet at the notch (100, 70), and the outer edges close on a flat base at y 92
  // from x 88 to 112; the dot at (100, 28) with radius 13 fits inside the notch.
  chevron << QPointF(30, 12) << QPointF(62, 12) << QPointF(100, 70) << QPointF(138, 12)
          << QPointF(170, 12) << QPointF(112, 92) << QPointF(88, 92);
  p.setPen(QPen(kNavy, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // A horizontal gradient across the chevron's full width, x 30 to 170.
  QLinearGradient sweep(30, 0, 170, 0);
  sweep.setColorAt(0, kSea);
  sweep.setColorAt(1, kTeal);
  p.setBrush(sweep);
  p.drawPolygon(chevron);
  p.setBrush(kAmber);
  p.drawEllipse(QPointF(100, 28), 13, 13);
  // The bar sits below the chevron at y 102-112 and has no outline.
  p.setPen(Qt::NoPen);
  p.setBrush(kNavy);
  p.drawRoundedRect(QRectF(24, 102, 152, 10), 5, 5);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  // The offscreen platform lets the program draw without a display; it must be set before
  // QGuiApplication reads it, and a platform the caller set is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  const QDir root(QString::fromLocal8Bit(argv[1]));

  // Paths here must equal those in artwork::kImages exactly, because strcmp below pairs them; an
  // entry with no match there is never drawn.
  const struct {
    const char* path;
    std::function<void(QPainter&)> draw;
  } drawings[] = {
      {"artwork/arrow-down.png", [](QPainter& p) { drawTransferArrow(p, true); }},
      {"artwork/arrow-up.png", [](QPainter& p) { drawTransferArrow(p, false); }},
      {"artwork/file-open.png", drawFolder},
      {"artwork/edit-preferences.png", drawSliders},
      {"artwork/corvala.png", drawProgramIcon},
      {"artwork/logos/qelm-logo-bottom.png", drawLogo},
      {"artwork/help-browse.png", drawHelp},
  };

  int failures = 0;
  // The loop runs over kImages rather than drawings, so an image without a drawing is reported and
  // counted while the others are still written.
  for (const artwork::Image& image : artwork::kImages) {
    const auto* drawing =
        std::find_if(std::begin(drawings), std::end(drawings),
                     [&](const auto& d) { return std::strcmp(d.path, image.path) == 0; });
    if (drawing == std::end(drawings)) {
      std::fprintf(stderr, "no drawing for %s\n", image.path);
      ++failures;
      continue;
    }
    // Transparent fill gives each image a clear background for the shapes drawn onto it.
    QImage canvas(image.width, image.height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
      // The painter is destroyed at the end of this scope, before saving, so every stroke is in
      // the image by then.
      QPainter painter(&canvas);
      painter.setRenderHint(QPainter::Antialiasing);
      drawing->draw(painter);
    }
    const QString file = root.filePath(QString::fromLatin1(image.path));
    // Creates any missing folders, such as artwork/logos, before saving.
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!canvas.save(file, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      ++failures;
      continue;
    }
    std::printf("%s (%dx%d)\n", qPrintable(file), image.width, image.height);
  }
  // Exits 1 when any image had no drawing or could not be written.
  return failures == 0 ? 0 : 1;
}
