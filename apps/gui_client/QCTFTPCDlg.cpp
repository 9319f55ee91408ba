#include "gui_client/QCTFTPCDlg.h"

#include "gui_client/CClient.h"
#include "gui_client/CStoredSettings.h"
#include "gui_client/MessageBoxes.h"
#include "gui_client/QCSettings.h"
#include "standard/CArgParser.h"
#include "tftp_base/CTFTPResult.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSettings>

#include <cassert>
#include <initializer_list>
#include <iostream>

namespace {

// The bar's range while the size of a transfer is unknown: it goes round and round.
constexpr int kUnknownRange = 5000;
// Servers in the history, stored and shown.
constexpr int kHistoryLength = 5;

const char* const kFileFilter = "All files (*)";

// The operation box's entries.
constexpr int kDownloadEntry = 0;
constexpr int kUploadEntry = 1;
// The format box's entries.
constexpr int kBinaryEntry = 0;
constexpr int kTextEntry = 1;

// The server history in the stored settings.
QString serverKey(int index) { return QStringLiteral("Server%1").arg(index); }

const char* const kOnlineHelpRemote = "The file name on the remote TFTP server";
const char* const kOnlineHelpLocal = "The file name on your local hard drive";

// The file-name part of a path typed in either convention: after the last "\", else after the
// last "/", else all of it.
QString fileNamePart(const QString& path) {
  const int backslash = path.lastIndexOf(QLatin1Char('\\'));
  if (backslash >= 0) return path.mid(backslash + 1);
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

const QIcon& uploadIcon() {
  static const QIcon icon(QStringLiteral(":/artwork/arrow-up.png"));
  return icon;
}

const QIcon& downloadIcon() {
  static const QIcon icon(QStringLiteral(":/artwork/arrow-down.png"));
  return icon;
}

const QIcon& lomrixIcon() {
  static const QIcon icon(QStringLiteral(":/artwork/lomrix.png"));
  return icon;
}

QCTFTPCDlg::QCTFTPCDlg(qelm::CArgParser* parser, QApplication* /*application*/, QWidget* parent)
    : QDialog(parent), _parser(parser), _settingsWindow(new QCSettings(this)) {
  setupUi(this);
  for (QLineEdit* field : {comboServer->lineEdit(), editFile1, editFile2}) holdWholeText(*field);
}

QCTFTPCDlg::~QCTFTPCDlg() {
  delete _settingsWindow;
  _settingsWindow = nullptr;
  if (_settingsLoaded) saveSettings();
  delete _engine;
  dropWaitCursor();
}

int QCTFTPCDlg::init() {
  connect(buttonDownload, &QPushButton::clicked, this, &QCTFTPCDlg::slotDownload);
  connect(buttonSettings, &QPushButton::clicked, this, &QCTFTPCDlg::slotSettings);
  connect(buttonBrowse1, &QToolButton::clicked, this, &QCTFTPCDlg::slotBrowse1);
  connect(buttonBrowse2, &QToolButton::clicked, this, &QCTFTPCDlg::slotBrowse2);
  connect(comboOperation, QOverload<int>::of(&QComboBox::activated), this,
          &QCTFTPCDlg::slotChangeOperation);
  connect(editFile1, &QLineEdit::textChanged, this, &QCTFTPCDlg::slotFileChanged);
  connect(_settingsWindow, &QDialog::accepted, this, &QCTFTPCDlg::_slotSettingsAccepted);
  // The server box itself, not its line edit: the box has the focus and passes its keys on to
  // the line edit directly, past any filter there.
  for (QWidget* field : std::initializer_list<QWidget*>{comboServer, editFile1, editFile2}) {
    field->installEventFilter(this);
  }

  _engine = new CClient(this);
  const int initialized = _engine->initialize(false);
  if (initialized != CTFTPResult::kSuccess) {
    transferError(QStringLiteral("Cannot initialize the TFTP client engine."));
    // After the report: in command-line mode its button reset has set the engine's result.
    _resultCode = initialized;
    return initialized;
  }
  _resultCode = CTFTPResult::kSuccess;

  // The download flag is still false: the switch empties both file fields.
  slotChangeOperation(kDownloadEntry);
  progressFile->hide();
  adjustSize();

  loadSettings();

  if (commandLineMode()) {
    // Checked by the start-up: both are numbers, and the time-out is within range.
    _settings.timeout = commandLineNumber(*_parser, "timeout", _settings.timeout);
    _settings.blockSize = commandLineNumber(*_parser, "blksize", _settings.blockSize);
    _download = _parser->getBoolDefault("get", true);
    const int operation = _download ? kDownloadEntry : kUploadEntry;
    comboOperation->setCurrentIndex(operation);
    slotChangeOperation(operation);
    comboFormat->setCurrentIndex(_parser->getBoolDefault("ascii", false) ? kTextEntry
                                                                         : kBinaryEntry);
    // Only a server not given at all is the local host. One given empty (an unset shell
    // variable) stays empty, so that the transfer's own check refuses it and nothing is sent.
    comboServer->setEditText(QString::fromLocal8Bit(
        _parser->contains("server") ? _parser->value("server").c_str() : "127.0.0.1"));
    editFile1->setText(QString::fromLocal8Bit(_parser->value("src").c_str()));
    if (_parser->contains("dst")) {
      editFile2->setText(QString::fromLocal8Bit(_parser->value("dst").c_str()));
    }
    slotDownload();
  }

  applyGuiOption();
  return 0;
}

int QCTFTPCDlg::exec() {
  const int accepted = QDialog::exec();
  if (_transfer == Transfer::kStarting || _transfer == Transfer::kRunning) {
    moveTo(Transfer::kClosing);
    _engine->abort();
    assert(_transfer != Transfer::kClosing && "the engine reports the end of what it aborts");
  }
  return accepted;
}

void QCTFTPCDlg::slotDownload() {
  switch (_transfer) {
    case Transfer::kRunning:
      // Ends in the engine's error notification ("Locally aborted").
      _engine->abort();
      return;
    case Transfer::kStarting:
    case Transfer::kReporting:
    case Transfer::kClosing:
      return;
    case Transfer::kFailed:
      moveTo(Transfer::kIdle);
      break;
    case Transfer::kIdle:
      break;
  }

  const QString server = comboServer->currentText();
  if (server.isEmpty()) {
    showError(*_parser, this, "No server specified",
              "Please specify the name or address of a TFTP server.");
    _resultCode = kNoServer;
    return;
  }
  for (int i = comboServer->count() - 1; i >= 0; --i) {
    if (comboServer->itemText(i) == server) comboServer->removeItem(i);
  }
  // The history is kept here alone: the form tells the box to insert nothing on Return.
  comboServer->insertItem(0, server);
  while (comboServer->count() > kHistoryLength) comboServer->removeItem(kHistoryLength);
  // Last: removing the box's current item (one picked from the list, then typed over) shows a
  // neighbour in its place, which the next start would otherwise take for the server.
  comboServer->setEditText(server);

  // The fields' roles as the operation box shows them.
  const bool remoteFirst = comboOperation->currentIndex() == kDownloadEntry;
  const QString first = editFile1->text();
  if (first.isEmpty()) {
    showMissingName(remoteFirst);
    _resultCode = kNoFirstFile;
    return;
  }
  const QString second = editFile2->text();
  if (second.isEmpty()) {
    showMissingName(!remoteFirst);
    _resultCode = kNoSecondFile;
    return;
  }

  const bool binary = comboFormat->currentIndex() == kBinaryEntry;
  const QString folder = _settings.folder.isEmpty() ? QDir::currentPath() : _settings.folder;
  progressFile->show();
  _total = -1;
  _rangePending = true;
  if (_waitCursor == nullptr) _waitCursor = new WaitCursor();
  moveTo(Transfer::kStarting);
  const QString& remote = _download ? first : second;
  const QString& local = _download ? second : first;
  // A failed start has been reported (and the cursor dropped) before this returns.
  _resultCode =
      _engine->startTransfer(server, _download, binary, _settings.overwrite, _settings.blockSize,
                             _settings.timeout, folder, remote, local);
}

void QCTFTPCDlg::slotChangeOperation(int index) {
  const bool download = index == kDownloadEntry;
  if (download != _download) {
    editFile1->clear();
    editFile2->clear();
  }
  _download = download;
  // While the button offers Cancel it belongs to the running transfer; its end shows the
  // operation picked meanwhile.
  if (!cancelOnButton()) showOperationOnButton();
  buttonDownload->setWhatsThis(download ? "Download the selected file now"
                                        : "Upload the selected file now");
  labelFile1->setText(download ? "Remote file name" : "Local file name");
  labelFile2->setText(download ? "Local file name" : "Remote file name");
  const QString firstHelp = download ? kOnlineHelpRemote : kOnlineHelpLocal;
  const QString secondHelp = download ? kOnlineHelpLocal : kOnlineHelpRemote;
  labelFile1->setWhatsThis(firstHelp);
  editFile1->setWhatsThis(firstHelp);
  labelFile2->setWhatsThis(secondHelp);
  editFile2->setWhatsThis(secondHelp);
  buttonBrowse1->setEnabled(!download);
  buttonBrowse2->setEnabled(download);
}

void QCTFTPCDlg::slotSettings() {
  _settings.toForm(*_settingsWindow);
  _settingsWindow->show();
  _settingsWindow->raise();
  _settingsWindow->activateWindow();
}

void QCTFTPCDlg::_slotSettingsAccepted() {
  takeSettings(CTransferSettings::fromForm(*_settingsWindow));
}

void QCTFTPCDlg::slotBrowse1() {
  const QString file =
      QFileDialog::getOpenFileName(this, tr("File..."), _settings.folder, kFileFilter);
  if (!file.isEmpty()) editFile1->setText(file);
}

void QCTFTPCDlg::slotBrowse2() {
  const QString file =
      QFileDialog::getSaveFileName(this, tr("Save As..."), _settings.folder, kFileFilter);
  if (!file.isEmpty()) editFile2->setText(file);
}

void QCTFTPCDlg::slotFileChanged(const QString& text) { editFile2->setText(fileNamePart(text)); }

void QCTFTPCDlg::transferStarted(int total) {
  moveTo(Transfer::kRunning);
  _rangePending = true;
  _progressCounter = 0;
  _total = total > 0 ? total : -1;
  buttonDownload->setText("&Cancel...");
  buttonDownload->setShortcut(QKeySequence(tr("Alt+C")));
}

void QCTFTPCDlg::transferProgress(int bytes) {
  applyPendingRange();
  if (_total > 0) {
    progressFile->setValue(bytes);
    return;
  }
  _progressCounter = _progressCounter < kUnknownRange ? _progressCounter + 1 : 0;
  progressFile->setValue(_progressCounter);
}

void QCTFTPCDlg::setProgressText(const QString& html) { _progressHtml = html; }

void QCTFTPCDlg::transferIdle() {}

void QCTFTPCDlg::transferComplete() {
  dropWaitCursor();
  if (_transfer == Transfer::kReporting || _transfer == Transfer::kFailed) return;
  moveTo(Transfer::kIdle);
  applyPendingRange();
  progressFile->setValue(_total > 0 ? _total : kUnknownRange);
  progressFile->setToolTip(_progressHtml);
  resetTransferButton();
}

void QCTFTPCDlg::transferError(const QString& message) {
  dropWaitCursor();
  switch (_transfer) {
    case Transfer::kReporting:
      return;
    case Transfer::kClosing:
      // The user has closed the dialog; the abort needs no report.
      break;
    case Transfer::kIdle:
    case Transfer::kStarting:
    case Transfer::kRunning:
    case Transfer::kFailed:
      moveTo(Transfer::kReporting);
      report(message);
      break;
  }
  moveTo(Transfer::kFailed);
  resetTransferButton();
}

void QCTFTPCDlg::resetTransferButton() {
  showOperationOnButton();
  if (commandLineMode()) {
    _resultCode = _engine->result();
    _done = true;
  }
}

void QCTFTPCDlg::applyGuiOption() {
  if (_parser->contains("nogui")) {
    hide();
  } else {
    show();
  }
}

void QCTFTPCDlg::loadSettings() {
  const CStoredSettings stored = CStoredSettings::read(CStoredSettings::path());
  takeSettings(CTransferSettings::load(stored));
  for (int i = 0; i < kHistoryLength; ++i) {
    comboServer->insertItem(i, stored.text(serverKey(i)).value_or(QString()));
  }
  _settingsLoaded = true;
}

void QCTFTPCDlg::saveSettings() {
  // The server in the box first, then the others in their order, each once: the box's text is
  // usually item 0 as well (and a list saved by an earlier version may hold a server twice), and
  // writing one twice would push an older server out for nothing.
  QStringList servers{comboServer->currentText()};
  for (int i = 0; i < comboServer->count() && servers.size() < kHistoryLength; ++i) {
    if (!servers.contains(comboServer->itemText(i))) servers.append(comboServer->itemText(i));
  }
  while (servers.size() < kHistoryLength) servers.append(QString());
  const QString path = CStoredSettings::path();
  QString failure;
  const bool saved = CStoredSettings::replace(
      path,
      [&](QSettings& settings) {
        _settings.save(settings);
        for (int slot = 0; slot < kHistoryLength; ++slot) {
          settings.setValue(serverKey(slot), servers[slot]);
        }
      },
      &failure);
  // The window is gone by now: the user learns here that the settings were not saved.
  if (!saved) {
    std::cerr << "Error: Cannot save the settings in '" << QFile::encodeName(path).constData()
              << "'. (" << failure.toLocal8Bit().constData() << ")" << std::endl;
  }
}

int QCTFTPCDlg::commandLineNumber(const qelm::CArgParser& parser, const char* name, int missing) {
  // Unsigned first: a negative number is refused; then signed, as corvalc reads it.
  parser.getULong(name, 0);
  return parser.getLong(name, missing);
}

void QCTFTPCDlg::closeEvent(QCloseEvent* event) {
  _done = true;
  event->accept();
}

bool QCTFTPCDlg::eventFilter(QObject* watched, QEvent* event) {
  // A line edit claims some keys before the window's shortcuts see them, by accepting their
  // ShortcutOverride: with the X11 bindings Ctrl+U, the Upload shortcut, deletes the line.
  // Eaten here, unaccepted, such an event leaves the key to the shortcut.
  if (event->type() == QEvent::ShortcutOverride && isOwnShortcut(*static_cast<QKeyEvent*>(event))) {
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void QCTFTPCDlg::showMissingName(bool remote) {
  if (remote) {
    showError(*_parser, this, "No remote file name specified",
              "Please specify the name of the remote file.");
  } else {
    showError(*_parser, this, "No local file name specified",
              "Please specify the name of the local file.");
  }
}

bool QCTFTPCDlg::commandLineMode() const { return !_parser->empty(); }

bool QCTFTPCDlg::isOwnShortcut(const QKeyEvent& key) const {
  const QKeySequence pressed(int(key.modifiers()) | key.key());
  return pressed == buttonDownload->shortcut() || pressed == buttonSettings->shortcut();
}

bool QCTFTPCDlg::cancelOnButton() const {
  return _transfer == Transfer::kRunning || _transfer == Transfer::kReporting;
}

bool QCTFTPCDlg::silent() const { return _parser->contains("silent"); }

void QCTFTPCDlg::showOperationOnButton() {
  buttonDownload->setText(_download ? "&Download..." : "&Upload...");
  buttonDownload->setShortcut(QKeySequence(_download ? tr("Ctrl+D") : tr("Ctrl+U")));
  buttonDownload->setIcon(_download ? downloadIcon() : uploadIcon());
}

void QCTFTPCDlg::applyPendingRange() {
  if (!_rangePending) return;
  _rangePending = false;
  progressFile->setRange(0, _total > 0 ? _total : kUnknownRange);
  progressFile->setTextVisible(_total > 0);
}

void QCTFTPCDlg::report(const QString& message) {
  if (silent()) {
    std::cerr << message.toLocal8Bit().constData() << std::endl;
    return;
  }
  showBox(this, QMessageBox::Critical, "Aborted", message);
}

void QCTFTPCDlg::takeSettings(const CTransferSettings& settings) {
  _settings = settings;
  _engine->setOptionsEnabled(settings.extensions);
}

void QCTFTPCDlg::moveTo(Transfer next) {
  assert(isMove(_transfer, next) && "a move the transfer states do not list");
  _transfer = next;
}

bool QCTFTPCDlg::isMove(Transfer from, Transfer to) {
  switch (from) {
    case Transfer::kIdle:
      // A press that passed its checks; a start the engine reports unasked (the adapter driven
      // directly); an error without a transfer (the engine could not be initialised).
      return to == Transfer::kStarting || to == Transfer::kRunning || to == Transfer::kReporting;
    case Transfer::kStarting:
      // The engine reports the start, or that it failed (inside slotDownload, or at the server's
      // first answer); or the modal loop ends first.
      return to == Transfer::kRunning || to == Transfer::kReporting || to == Transfer::kClosing;
    case Transfer::kRunning:
      // Completed; failed or cancelled (an abort ends in an error); or the modal loop ends first.
      return to == Transfer::kIdle || to == Transfer::kReporting || to == Transfer::kClosing;
    case Transfer::kReporting:
      // The report has been answered.
      return to == Transfer::kFailed;
    case Transfer::kFailed:
      // The next press forgets the error, whether or not it passes its checks.
      return to == Transfer::kIdle;
    case Transfer::kClosing:
      // The abort's error, reported to nobody.
      return to == Transfer::kFailed;
  }
  return false;
}

void QCTFTPCDlg::dropWaitCursor() {
  delete _waitCursor;
  _waitCursor = nullptr;
}
