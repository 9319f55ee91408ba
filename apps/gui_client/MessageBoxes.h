// corvala's message boxes, shared by the start-up and the main dialog: one OK button, the text
// always plain (texts here may come from a server or the command line), run modally on the GUI
// thread; engine events go on being dispatched inside a box's loop.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace qelm {
class CArgParser;
}

/// A box with one OK button that shows `text` as plain text (never as markup), run modally; with
/// `fixedPitch` in the system's fixed-pitch font, for text laid out in columns of characters.
void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             bool fixedPitch = false);

/// A critical box (plain text, one OK button) with that parent, title and text, unless the
/// parser holds "silent".
void showError(const qelm::CArgParser& parser, QWidget* parent, const QString& title,
               const QString& text);
