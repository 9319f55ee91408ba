/*
 * Builds and runs modal message boxes with one OK button and plain text, optionally in a
 * fixed-pitch font; showError is the critical-icon form, and it does nothing when the parser holds
 * "silent".
 */
#include "gui_client/MessageBoxes.h"

#include "standard/CArgParser.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             bool fixedPitch) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  if (fixedPitch) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A platform without a desktop theme (offscreen) names its proportional font here.
    if (!QFontInfo(font).fixedPitch()) {
      // The generic family and the TypeWriter hint let font matching pick a fixed-pitch face when
      // the system's choice is not one.
      font.setFamily(QStringLiteral("monospace"));
      font.setStyleHint(QFont::TypeWriter);
    }
    // The font is applied to every label child of the box, since those labels hold its text.
    for (QLabel* label : box.findChildren<QLabel*>()) label->setFont(font);
  }
  box.exec();
}

void showError(const qelm::CArgParser& parser, QWidget* parent, const QString& title,
               const QString& text) {
  // Returns before a box is built, so nothing modal blocks the caller.
  if (parser.contains("silent")) return;
  showBox(parent, QMessageBox::Critical, title, text);
}
