/*
 * Records and answers every message box and file dialog that a GUI test shows. One BoxWatch is
 * installed by watchBoxes as an application-wide event filter and sees each top-level window's
 * Show event. It appends a record to the State of the innermost armed BoxCatcher and schedules the
 * answer on a zero-delay timer owned by the window, so the answer runs inside the window's own
 * modal loop once that loop has started. Each timer holds the State through a shared_ptr, so it
 * still writes into live memory after its catcher is gone. press, leaveOpen and pick change only
 * how windows shown afterwards are handled.
 */
#include "gui_client/testsupport/BoxCatcher.h"

#include "gui_client/testsupport/WaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <string>

namespace guitest {

// Shared by a BoxCatcher, the armed list and every pending answer timer. answered counts message
// boxes and file dialogs together, and it is the value waitForBoxes polls.
struct BoxCatcher::State {
  QMessageBox::StandardButton button = QMessageBox::Ok;
  bool leaveOpen = false;
  // Empty by default, which makes answer cancel the dialog.
  QString path;
  std::vector<BoxRecord> boxes;
  std::vector<FileDialogRecord> fileDialogs;
  size_t answered = 0;
};

namespace {

// The armed catchers, innermost last. GUI tests run on the one GUI thread.
std::vector<std::shared_ptr<BoxCatcher::State>> armed;

// Falls back in order: the wanted standard button, then the first accept or yes button in
// buttons() order, then the default button, then the escape button, then the first button. It
// returns nullptr only when the box has no buttons. For example, press(No) on an OK-only box
// presses OK through its accept role.
QAbstractButton* buttonFor(QMessageBox* box, QMessageBox::StandardButton wanted) {
  if (QAbstractButton* button = box->button(wanted)) return button;
  for (QAbstractButton* button : box->buttons()) {
    const QMessageBox::ButtonRole role = box->buttonRole(button);
    if (role == QMessageBox::AcceptRole || role == QMessageBox::YesRole) return button;
  }
  if (QAbstractButton* button = box->defaultButton()) return button;
  if (QAbstractButton* button = box->escapeButton()) return button;
  return box->buttons().isEmpty() ? nullptr : box->buttons().first();
}

// A box without buttons is closed with Cancel so that its exec still returns. The button text is
// stored before the click, which closes the box.
void pressOn(QMessageBox* box, QMessageBox::StandardButton wanted, QString* pressed) {
  QAbstractButton* button = buttonFor(box, wanted);
  if (button == nullptr) {
    ADD_FAILURE() << "the box \"" << box->text().toStdString() << "\" has no button";
    box->done(QMessageBox::Cancel);
    return;
  }
  if (pressed != nullptr) *pressed = button->text();
  QTest::mouseClick(button, Qt::LeftButton);
}

// accept closes the dialog only when it takes the selected path. A dialog still visible afterwards
// refused the path, for example a missing file in an open dialog, and is rejected so the test does
// not hang.
void answer(QFileDialog* dialog, const QString& path) {
  if (path.isEmpty()) {
    dialog->reject();
    return;
  }
  dialog->selectFile(path);
  // QFileDialog keeps its accept protected; QDialog's is the public slot.
  static_cast<QDialog*>(dialog)->accept();
  if (dialog->isVisible()) {
    ADD_FAILURE() << "the file dialog \"" << dialog->windowTitle().toStdString() << "\" refused "
                  << path.toStdString();
    dialog->reject();
  }
}

// Looks for the child label that shows the message, so the record holds the font really used for
// the text. The box's own font is returned only after the failure.
QFont textFontOf(const QMessageBox* box) {
  for (const QLabel* label : box->findChildren<QLabel*>()) {
    if (label->text() == box->text()) return label->font();
  }
  ADD_FAILURE() << "no label shows the box's text \"" << box->text().toStdString() << "\"";
  return box->font();
}

class BoxWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Only Show events of top-level windows are handled. Returning false in every case passes the
  // event on to the window unchanged.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !widget->isWindow()) return false;
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
      showBox(box);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
      showFileDialog(dialog);
    }
    return false;
  }

 private:
  // With no catcher armed, the box fails the running test and is pressed OK on the next loop turn,
  // so the exec it runs in still returns.
  static void showBox(QMessageBox* box) {
    if (armed.empty()) {
      ADD_FAILURE() << "unexpected message box \"" << box->windowTitle().toStdString()
                    << "\": " << box->text().toStdString();
      QTimer::singleShot(0, box, [box] { pressOn(box, QMessageBox::Ok, nullptr); });
      return;
    }
    const std::shared_ptr<BoxCatcher::State> state = armed.back();
    state->boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->textFormat(),
                            textFontOf(box), box->parentWidget(), QString()});
    // A box left open is recorded but never counted in answered.
    if (state->leaveOpen) return;
    // The timer finds its record again by index, because later boxes may reallocate the vector
    // before it fires.
    const size_t index = state->boxes.size() - 1;
    // The box is the timer's context object, so Qt drops the timer if the box is destroyed first.
    QTimer::singleShot(0, box, [box, state, index] {
      pressOn(box, state->button, &state->boxes[index].pressed);
      ++state->answered;
    });
  }

  static void showFileDialog(QFileDialog* dialog) {
    if (armed.empty()) {
      ADD_FAILURE() << "unexpected file dialog \"" << dialog->windowTitle().toStdString() << "\"";
      QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
      return;
    }
    const std::shared_ptr<BoxCatcher::State> state = armed.back();
    // picked is filled at show time with the path the catcher is about to choose, not with what
    // the dialog later returns.
    state->fileDialogs.push_back({dialog->windowTitle(), dialog->directory().absolutePath(),
                                  dialog->nameFilters(), dialog->fileMode(), dialog->acceptMode(),
                                  dialog->testOption(QFileDialog::ShowDirsOnly),
                                  dialog->parentWidget(), state->path});
    QTimer::singleShot(0, dialog, [dialog, state] {
      answer(dialog, state->path);
      ++state->answered;
    });
  }
};

}  // namespace

// Pushed last, so this catcher becomes the innermost one and takes the windows that enclosing
// catchers would otherwise get.
BoxCatcher::BoxCatcher() : _state(std::make_shared<State>()) { armed.push_back(_state); }

// Removes only this catcher's own entry, even when catchers are destroyed out of order. Pending
// timers keep the State alive.
BoxCatcher::~BoxCatcher() {
  for (auto it = armed.begin(); it != armed.end(); ++it) {
    if (*it == _state) {
      armed.erase(it);
      break;
    }
  }
}

void BoxCatcher::press(QMessageBox::StandardButton button) { _state->button = button; }

void BoxCatcher::leaveOpen() { _state->leaveOpen = true; }

void BoxCatcher::pick(const QString& path) { _state->path = path; }

std::vector<BoxRecord> BoxCatcher::boxes() const { return _state->boxes; }

std::vector<FileDialogRecord> BoxCatcher::fileDialogs() const { return _state->fileDialogs; }

::testing::AssertionResult BoxCatcher::waitForBoxes(size_t count,
                                                    std::chrono::milliseconds within) const {
  return waitFor([this, count] { return _state->answered >= count; }, within,
                 std::to_string(count) + " box(es) or file dialog(s) answered");
}

// The static pointer makes any repeated call do nothing. qApp owns the watch and destroys it.
void watchBoxes() {
  static BoxWatch* watch = nullptr;
  if (watch != nullptr) return;
  watch = new BoxWatch(qApp);
  qApp->installEventFilter(watch);
}

}  // namespace guitest
