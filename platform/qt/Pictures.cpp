#include "platform/qt/Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

const QColor kOutline(0x5a, 0x47, 0x12);
const QColor kFolderBack(0xe0, 0xb0, 0x3a);
const QColor kFolderFront(0xf6, 0xd3, 0x6b);
const QColor kMetalDark(0x4a, 0x4a, 0x4a);
const QColor kMetal(0xb8, 0xb8, 0xb8);
const QColor kMetalLight(0xe4, 0xe4, 0xe4);
const QColor kLamp(0x2e, 0xa0, 0x3c);

// A transparent picture with a painter on a 16 x 16 grid, whatever its size in pixels.
struct Canvas {
  explicit Canvas(int size) : pixmap(size, size) {
    pixmap.fill(Qt::transparent);
    painter.begin(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    painter.setPen(QPen(kOutline, 1.0));
  }
  QPixmap Finish() {
    painter.end();
    return pixmap;
  }
  QPixmap pixmap;
  QPainter painter;
};

void DrawBox(QPainter& painter, const QRectF& box) {
  painter.setPen(QPen(kMetalDark, 1.0));
  painter.setBrush(kMetal);
  painter.drawRoundedRect(box, 1.5, 1.5);
  painter.setPen(QPen(kMetalLight, 1.0));
  painter.drawLine(QPointF(box.left() + 1.5, box.top() + 1.5),
                   QPointF(box.right() - 1.5, box.top() + 1.5));
}

}  // namespace

QPixmap FolderPicture(bool open, int size) {
  Canvas canvas(size);
  QPainter& painter = canvas.painter;
  const QPolygonF back({{1.5, 3.5}, {6, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 13.5}, {1.5, 13.5}});
  painter.setBrush(kFolderBack);
  painter.drawPolygon(back);
  painter.setBrush(kFolderFront);
  if (open) {
    painter.drawPolygon(QPolygonF({{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}}));
  } else {
    painter.drawRect(QRectF(1.5, 6.5, 13, 7));
  }
  return canvas.Finish();
}

QPixmap DrivePicture(TVolumeKind kind, int size) {
  Canvas canvas(size);
  QPainter& painter = canvas.painter;
  switch (kind) {
    case TVolumeKind::Fixed:
    case TVolumeKind::Ram:
      DrawBox(painter, QRectF(0.5, 5.5, 15, 6));
      painter.setPen(Qt::NoPen);
      painter.setBrush(kLamp);
      painter.drawRect(QRectF(11.5, 8.5, 2, 1.5));
      break;
    case TVolumeKind::Removable:
      painter.setPen(QPen(kMetalDark, 1.0));
      painter.setBrush(kMetalLight);
      painter.drawRect(QRectF(6, 0.5, 4, 3));
      DrawBox(painter, QRectF(4.5, 3.5, 7, 12));
      break;
    case TVolumeKind::Network:
      DrawBox(painter, QRectF(0.5, 2.5, 15, 6));
      painter.setPen(QPen(kMetalDark, 1.5));
      painter.drawLine(QPointF(8, 8.5), QPointF(8, 13.5));
      painter.drawLine(QPointF(2, 13.5), QPointF(14, 13.5));
      break;
    case TVolumeKind::Optical: {
      painter.setPen(QPen(kMetalDark, 1.0));
      painter.setBrush(kMetalLight);
      painter.drawEllipse(QPointF(8, 8), 7, 7);
      painter.setBrush(QColor(0xa8, 0xc8, 0xe8));
      painter.drawEllipse(QPointF(8, 8), 3.5, 3.5);
      painter.setBrush(Qt::white);
      painter.drawEllipse(QPointF(8, 8), 1.5, 1.5);
      break;
    }
  }
  return canvas.Finish();
}
