// corvala's windows as pictures, for people to look at (scripts/screenshots runs it under Xvfb):
// the real main dialog and settings window, driven as a user drives them, grabbed into PNG files
// in the folder named on the command line:
//   main-download.png  the main dialog as it opens (Download)
//   settings.png       the settings window with a folder and a block size chosen
//   main-upload.png    the main dialog after an upload to a scripted server (bar at its end)
//   screen.png         the whole screen then, with the bar's tool tip showing
// Settings are read and written where XDG_CONFIG_HOME points: the script gives it a temporary
// folder. Exit status 0, or 1 with the reason on standard error.
#include "gui_client/GuiClient.h"
#include "gui_client/QCReactor.h"
#include "gui_client/QCReactorInstaller.h"
#include "gui_client/QCSettings.h"
#include "gui_client/QCTFTPCDlg.h"
#include "standard/CArgParser.h"
#include "testsupport/ScriptedPeer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include <functional>
#include <iostream>
#include <string>

namespace {

// Runs the event loop until `condition` holds or `milliseconds` pass; whether it held.
bool waitUntil(const std::function<bool()>& condition, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

bool save(const QPixmap& picture, const QString& folder, const char* name) {
  const QString path = folder + "/" + name;
  if (picture.isNull() || !picture.save(path, "PNG")) {
    std::cerr << "cannot write " << path.toStdString() << std::endl;
    return false;
  }
  std::cout << path.toStdString() << std::endl;
  return true;
}

// Lets a shown window settle (exposed, painted) before it is grabbed.
void settle(QWidget& window) {
  if (!QTest::qWaitForWindowExposed(&window)) std::cerr << "a window was not exposed" << std::endl;
  QTest::qWait(200);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: corvala_screenshots FOLDER" << std::endl;
    return 1;
  }
  QApplication application(argc, argv);
  keepCFormats();
  Q_INIT_RESOURCE(corvala);
  nameTheSettings();
  const QString folder = QString::fromLocal8Bit(argv[1]);

  QCReactor reactor;
  QCReactorInstaller installed(reactor);
  qelm::CArgParser parser;
  registerGuiParameters(parser);
  QCTFTPCDlg dialog(&parser, &application);
  if (dialog.init() != 0) {
    std::cerr << "the dialog could not start its engine" << std::endl;
    return 1;
  }
  dialog.move(40, 40);
  settle(dialog);
  if (!save(dialog.grab(), folder, "main-download.png")) return 1;

  const testsupport::TempDir files("corvala-screenshots-");
  files.write("firmware.bin", std::string(150000, 'f'));
  testsupport::ScriptedPeer peer;
  peer.acceptUpload(1024, {{"blksize", "1024"}, {"timeout", "3"}, {"tsize", "150000"}})
      .end()
      .start();

  // The settings as a user chooses them: the folder of the file to upload, 1024-byte blocks.
  dialog.slotSettings();
  QCSettings* settings = dialog.findChild<QCSettings*>();
  settings->move(600, 40);
  settings->editFolder->setText(QString::fromStdString(files.path()));
  settings->checkBlocksize->setChecked(true);
  settings->spinBlocksize->setValue(1024);
  settle(*settings);
  if (!save(settings->grab(), folder, "settings.png")) return 1;
  QTest::mouseClick(settings->PushButton85, Qt::LeftButton);

  dialog.comboOperation->setCurrentIndex(1);
  Q_EMIT dialog.comboOperation->activated(1);
  dialog.comboServer->setEditText(QString::fromStdString(peer.serverText()));
  dialog.editFile1->setText("firmware.bin");
  QTest::mouseClick(dialog.buttonDownload, Qt::LeftButton);
  const bool ended = waitUntil(
      [&] {
        return QApplication::overrideCursor() == nullptr &&
               dialog.buttonDownload->text() == "&Upload...";
      },
      20000);
  if (!ended || peer.waitForEnd(std::chrono::seconds(5)) != "") {
    std::cerr << "the upload did not complete" << std::endl;
    return 1;
  }
  settle(dialog);
  if (!save(dialog.grab(), folder, "main-upload.png")) return 1;

  QToolTip::showText(dialog.progressFile->mapToGlobal(dialog.progressFile->rect().center()),
                     dialog.progressFile->toolTip(), dialog.progressFile);
  QTest::qWait(500);
  if (!save(QGuiApplication::primaryScreen()->grabWindow(0), folder, "screen.png")) return 1;
  return 0;
}
