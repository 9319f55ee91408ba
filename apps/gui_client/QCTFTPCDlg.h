// corvala's one window: the user names a TFTP server (with a history of the five most recent),
// the operation, the format and the two file names, and presses the transfer button, which turns
// into a Cancel button while a transfer runs. The dialog owns the engine adapter (CClient), shows
// the engine's notifications, keeps the stored settings, and holds the result code that becomes
// the program's exit code. Everything runs on the GUI thread; engine notifications arrive inside
// Qt's event loop (the modal loop, a box's nested loop) or synchronously inside a start or abort.
#pragma once

#include "gui_client/CTransferDisplay.h"
#include "gui_client/CTransferSettings.h"
#include "gui_client/Forms.h"
#include "tftp_base/CTFTPResult.h"

#include <QDialog>
#include <QIcon>
#include <QString>

class CClient;
class QApplication;
class QCloseEvent;
class QKeyEvent;
class QCSettings;

namespace qelm {
class CArgParser;
}

/// Holds the application's wait cursor while it lives: made, it sets the override cursor;
/// deleted, it restores the one before.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

/// The transfer button's icons, each loaded once for the process. `lomrixIcon` names an image
/// the program does not carry: it is empty.
const QIcon& uploadIcon();
const QIcon& downloadIcon();
const QIcon& lomrixIcon();

class QCTFTPCDlg : public QDialog, public Ui_CTFTPClient, public CTransferDisplay {
  Q_OBJECT

 public:
  /// The dialog's own result codes: a press of the transfer button that found the server, the
  /// first or the second file field empty.
  static constexpr int kNoServer = CTFTPResult::kNoServer;
  static constexpr int kNoFirstFile = CTFTPResult::kNoFirstFile;
  static constexpr int kNoSecondFile = CTFTPResult::kNoSecondFile;

  /// Builds the form and the settings window (a window of its own, parented to this dialog so
  /// that it takes input while this dialog's modal loop runs). Settings take their defaults
  /// (no block size or time-out, no overwriting, the current folder); the result code is -1.
  /// `parser` (the command line, already parsed and checked) and `application` are not owned.
  QCTFTPCDlg(qelm::CArgParser* parser, QApplication* application, QWidget* parent = nullptr);
  /// Deletes the settings window, saves the stored settings when they were loaded (a dialog
  /// whose init failed leaves them alone), then deletes the engine (no transfer runs by then:
  /// `exec` ended it) and a wait cursor still held.
  ~QCTFTPCDlg() override;
  QCTFTPCDlg(const QCTFTPCDlg&) = delete;
  QCTFTPCDlg& operator=(const QCTFTPCDlg&) = delete;

  /// Connects the widgets, creates and initialises the engine over the process-wide reactor,
  /// switches to Download, loads the stored settings and, when the command line holds anything,
  /// fills the form from it and presses the transfer button; then shows the dialog (hides it
  /// with "nogui"). Returns 0, or the engine's initialisation result after reporting "Cannot
  /// initialize the TFTP client engine." (the dialog must then not be shown). Call once.
  int init();

  /// The modal loop. When it ends (close, Escape) while a transfer starts or runs, the transfer
  /// is aborted as Cancel does, without a box (in command-line mode the result code becomes the
  /// abort's, 300).
  int exec() override;

  // Engine notifications, forwarded by CClient.

  /// The transfer has started: the button offers Cancel. A total of 0 is unknown, and so is a
  /// negative one (a size of 2 GiB or more, which the bar's int range cannot hold).
  void transferStarted(int total) override;
  /// Moves the bar: to the byte count with a known total, else one step round 0 to 5000.
  void transferProgress(int bytes) override;
  /// Keeps the engine's progress text (HTML) for the bar's tool tip.
  void setProgressText(const QString& html) override;
  /// A skipped progress report: nothing to do.
  void transferIdle() override;
  /// The transfer completed: cursor restored, bar full, tool tip set, button reset (unless an
  /// error was reported for this transfer).
  void transferComplete() override;
  /// Reports an engine failure: an "Aborted" box (plain text), or a line on standard error with
  /// "silent"; then the button is reset. A report made while another one's box is open is
  /// dropped (the open one resets the button once).
  void transferError(const QString& message) override;
  /// After a transfer's end (the state already moved on): the button offers the current
  /// operation again. In command-line mode the result code becomes the engine's result and the
  /// dialog counts as done.
  void resetTransferButton();

  /// Hides the dialog when the command line holds "nogui", else shows it.
  void applyGuiOption();
  /// -1 after construction; the engine's initialisation result after init; 100 to 102 after a
  /// press that failed its checks; the start's result after a press that started a transfer;
  /// in command-line mode also the engine's result each time a transfer ends.
  int resultCode() const { return _resultCode; }
  /// Set when a command-line transfer has ended and when the dialog is closed.
  bool isDone() const { return _done; }

  /// Reads the stored settings (folder, overwriting, options, block size, time-out, the server
  /// history as five items), each as the type saveSettings stores; whatever else the file holds
  /// takes the default (see CTransferSettings::load) and nothing in it stops the start.
  void loadSettings();
  /// Writes them into a new file that replaces the stored one (see CStoredSettings::replace):
  /// the settings, then the server box's current text first, then its other items in their
  /// order, each once, as many as fit the five places (the rest empty). A save that cannot happen
  /// leaves the stored file as it was and says why in one line on standard error.
  void saveSettings();

  /// The command line's number `name` ("timeout", "blksize") for the dialog's int: `missing`
  /// when the value is missing or empty. Throws the number conversion's exception for a value
  /// that is no number, is negative, or does not fit in 32 bits as a signed number (what corvalc
  /// refuses too).
  static int commandLineNumber(const qelm::CArgParser& parser, const char* name, int missing);

 public Q_SLOTS:
  /// The transfer button: Cancel while a transfer runs; ignored while one is starting; else
  /// checks the server and the file fields, moves the server to the top of the history and
  /// starts the transfer.
  void slotDownload();
  /// The operation box: 0 is Download, anything else Upload. While a transfer runs the button
  /// keeps its Cancel; the transfer's end shows the operation on it.
  void slotChangeOperation(int index);
  /// Fills the settings window from the current values and shows it (not modal).
  void slotSettings();
  /// Picks the local file to upload into the first field.
  void slotBrowse1();
  /// Picks the file to download into the second field.
  void slotBrowse2();
  /// The first field changed: its file-name part goes into the second field.
  void slotFileChanged(const QString& text);

 protected Q_SLOTS:
  /// The settings window's OK: its values apply to the next start.
  void _slotSettingsAccepted();

 protected:
  /// Sets the done flag and lets the dialog close.
  void closeEvent(QCloseEvent* event) override;
  /// In the server box and the file fields, the dialog's own shortcuts come before the field's
  /// editing keys; every other key is the field's.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The transfer as the dialog sees it. The engine's notifications arrive inside the dialog's own
  // calls (a failed start inside slotDownload, an abort's end inside it or inside exec) and
  // inside the nested loop of a message box, so each handler acts on the state it finds; every
  // move between states is listed in isMove.
  enum class Transfer {
    // None under way; the last one, if any, completed.
    kIdle,
    // A press passed its checks; the engine has not reported the start yet. A second start now
    // would let the first transfer's late replies land in the second's file.
    kStarting,
    // The engine reported the start: the button offers Cancel.
    kRunning,
    // An error's report (box or line) is out; an error meanwhile is dropped, and the button is
    // reset once, when the report is answered.
    kReporting,
    // The error was reported; a late completion leaves the bar and its tool tip alone.
    kFailed,
    // The modal loop ended with a transfer under way: its abort is reported to nobody.
    kClosing,
  };

  /// Moves the transfer state. A move that isMove does not list is a fault of the dialog.
  void moveTo(Transfer next);
  /// Every move between transfer states, each with what makes it.
  static bool isMove(Transfer from, Transfer to);
  bool commandLineMode() const;
  /// Whether `key` is the shortcut of one of the dialog's buttons as they stand.
  bool isOwnShortcut(const QKeyEvent& key) const;
  bool silent() const;
  /// The check's message for an empty remote or local name field.
  void showMissingName(bool remote);
  /// Whether the button offers Cancel: from the engine's start notification until the button
  /// is reset at the transfer's end.
  bool cancelOnButton() const;
  /// The button's text, shortcut and icon for the operation the download flag names.
  void showOperationOnButton();
  /// Sets the bar's range for the running transfer when it is still pending.
  void applyPendingRange();
  /// The error's "Aborted" box, or its line on standard error with "silent".
  void report(const QString& message);
  /// Takes `settings` for the next start (the engine keeps whether to ask for options).
  void takeSettings(const CTransferSettings& settings);
  void dropWaitCursor();

  int _total = -1;
  int _progressCounter = 0;
  int _resultCode = -1;
  CTransferSettings _settings;
  bool _rangePending = false;
  QString _progressHtml;
  CClient* _engine = nullptr;  // made by init
  bool _download = false;
  Transfer _transfer = Transfer::kIdle;
  bool _done = false;
  WaitCursor* _waitCursor = nullptr;
  qelm::CArgParser* _parser;  // not owned
  QCSettings* _settingsWindow;
  bool _settingsLoaded = false;
};
