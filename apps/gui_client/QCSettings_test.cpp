// The settings window and the stored settings: what a first run and stored values show, what OK
// and Cancel take over, what is saved and read back through the settings file, the window taking
// input while the main dialog's modal loop runs, a failed start that leaves the file alone, a save
// that cannot happen told on standard error, and the server history kept across runs.
#include "gui_client/QCSettings.h"

#include "gui_client/DialogFixture_test.h"
#include "gui_client/QCTFTPCDlg.h"
#include "testsupport/ScriptedPeer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "tftp_base/CTFTPResult.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QTest>
#include <QWindow>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using dialogtest::DialogTest;
using dialogtest::WhenTrue;
using testsupport::patternBytes;
using testsupport::ScriptedPeer;

// The dialog's settings window (the only one there is), its child or not.
QCSettings& settingsOf(QCTFTPCDlg& dialog) {
  QCSettings* window = dialog.findChild<QCSettings*>();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (window == nullptr) window = qobject_cast<QCSettings*>(widget);
  }
  return *window;
}

QStringList historyOf(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

QStringList storedHistory() {
  const QSettings stored;
  QStringList servers;
  for (int i = 0; i < 5; ++i) servers << stored.value(QString("Server%1").arg(i)).toString();
  return servers;
}

// What the settings window shows.
struct Shown {
  QString folder;
  bool overwrite;
  bool blocksizeChecked;
  int blocksize;
  bool timeoutChecked;
  int timeout;
  bool extensions;
};

Shown shownBy(const QCSettings& s) {
  return {s.editFolder->text(),          s.checkOverwrite->isChecked(),
          s.checkBlocksize->isChecked(), s.spinBlocksize->value(),
          s.checkTimeout->isChecked(),   s.spinTimeout->value(),
          s.checkExtensions->isChecked()};
}

void expectShown(const QCSettings& s, const Shown& expected) {
  const Shown shown = shownBy(s);
  EXPECT_EQ(shown.folder, expected.folder);
  EXPECT_EQ(shown.overwrite, expected.overwrite);
  EXPECT_EQ(shown.blocksizeChecked, expected.blocksizeChecked);
  EXPECT_EQ(shown.blocksize, expected.blocksize);
  EXPECT_EQ(shown.timeoutChecked, expected.timeoutChecked);
  EXPECT_EQ(shown.timeout, expected.timeout);
  EXPECT_EQ(shown.extensions, expected.extensions);
}

using Settings = DialogTest;

TEST_F(Settings, FirstRunShowsDefaultsAndSavesThem) {
  open();
  EXPECT_EQ(dialog->comboServer->count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dialog->comboServer->itemText(i), "");
  dialog->slotSettings();
  QCSettings& window = settingsOf(*dialog);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isModal());
  EXPECT_TRUE(window.isWindow()) << "a window of its own";
  expectShown(window, {"", false, false, 512, false, 3, true});
  EXPECT_FALSE(window.spinBlocksize->isEnabled());
  EXPECT_FALSE(window.spinTimeout->isEnabled());

  dialog.reset();
  EXPECT_TRUE(guitest::testSettings().iniPath().endsWith("/Vantremo/TFTP Client.conf"))
      << guitest::testSettings().iniPath().toStdString();
  const QSettings stored;
  EXPECT_EQ(stored.value("Blocksize").toInt(), -1);
  EXPECT_EQ(stored.value("Timeout").toInt(), -1);
  EXPECT_EQ(stored.value("Overwrite").toString(), "false");
  EXPECT_EQ(stored.value("Extensions").toString(), "true");
  EXPECT_EQ(stored.value("Folder").toString(), "");
  EXPECT_TRUE(stored.contains("Server4"));
  EXPECT_EQ(storedHistory(), QStringList({"", "", "", "", ""}));
}

TEST_F(Settings, StoredValuesFillTheWindowAndOkStoresWhatItShows) {
  // Longer than a Qt field holds unless told otherwise.
  const std::string longFolder = "/" + std::string(40000, 'f');
  struct Case {
    const char* name;
    std::string stored;
    Shown shown;
    // Stored after OK: block size and time-out.
    int blocksize;
    int timeout;
  };
  const Case cases[] = {
      {"all set, options off",
       "Blocksize=1428\nTimeout=7\nOverwrite=true\nExtensions=false\nFolder=/srv/tftp\n",
       {"/srv/tftp", true, true, 1428, true, 7, false},
       1428,
       7},
      {"zero is outside the boxes: not set",
       "Blocksize=0\nTimeout=0\n",
       {"", false, false, 512, false, 3, true},
       -1,
       -1},
      {"the boxes' least", "Blocksize=1\nTimeout=1\n", {"", false, true, 1, true, 1, true}, 1, 1},
      {"not set", "Blocksize=-1\nTimeout=-1\n", {"", false, false, 512, false, 3, true}, -1, -1},
      {"largest",
       "Blocksize=65464\nTimeout=255\n",
       {"", false, true, 65464, true, 255, true},
       65464,
       255},
      {"a long folder, whole",
       "Folder=" + longFolder + "\n",
       {QString::fromStdString(longFolder), false, false, 512, false, 3, true},
       -1,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeSettings(c.stored);
    open();
    dialog->slotSettings();
    QCSettings& window = settingsOf(*dialog);
    expectShown(window, c.shown);
    // With the options off their check boxes are disabled, yet OK still takes their values.
    EXPECT_EQ(window.checkBlocksize->isEnabled(), c.shown.extensions);
    EXPECT_EQ(window.checkTimeout->isEnabled(), c.shown.extensions);
    QTest::mouseClick(window.PushButton85, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    dialog.reset();
    const QSettings stored;
    EXPECT_EQ(stored.value("Blocksize").toInt(), c.blocksize);
    EXPECT_EQ(stored.value("Timeout").toInt(), c.timeout);
    EXPECT_EQ(stored.value("Overwrite").toBool(), c.shown.overwrite);
    EXPECT_EQ(stored.value("Extensions").toBool(), c.shown.extensions);
    EXPECT_EQ(stored.value("Folder").toString(), c.shown.folder);
  }
}

// A settings file that the program did not write as it is: each damaged key shows its default,
// the others their values; the program starts, and its save replaces the file with one that
// Qt reads again. The variants are bytes that end the process once QSettings decodes them (a
// list of 2^31 items, a polygon as long), also in a section the program does not use, which
// QSettings would decode before it writes.
TEST_F(Settings, DamagedFileStartsWithTheDefaultsAndIsReplaced) {
  const std::string badAlloc = "@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)";
  const std::string crash = "@Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff\\x41\\x41)";
  const Shown defaults{"", false, false, 512, false, 3, true};
  struct Case {
    const char* name;
    std::string stored;  // after [General]
    Shown shown;
    QStringList history;
  };
  const Case cases[] = {
      {"a list of 2^31 items everywhere",
       "Blocksize=" + badAlloc + "\nTimeout=" + badAlloc + "\nOverwrite=" + badAlloc +
           "\nExtensions=" + badAlloc + "\nFolder=" + badAlloc + "\nServer0=" + badAlloc +
           "\nServer1=kept\n",
       defaults,
       {"", "kept", "", "", ""}},
      {"a polygon in the folder and the first server",
       "Folder=" + crash + "\nServer0=" + crash + "\nTimeout=9\n",
       {"", false, false, 512, true, 9, true},
       {"", "", "", "", ""}},
      {"a variant in another section",
       "Server0=a\n[Other]\nKey=" + badAlloc + "\n",
       defaults,
       {"a", "", "", "", ""}},
      {"junk and numbers outside the boxes",
       "Blocksize=4294967295\nTimeout=4295\nOverwrite=maybe\nExtensions=false\nServer0=a, b\n",
       {"", false, false, 512, false, 3, false},
       {"", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeSettings(c.stored);
    open();
    EXPECT_EQ(historyOf(dialog->comboServer), c.history);
    dialog->slotSettings();
    expectShown(settingsOf(*dialog), c.shown);
    settingsOf(*dialog).reject();
    dialog.reset();
    // Only what the program stores, as it stores it.
    const QString saved = guitest::testSettings().iniText();
    EXPECT_FALSE(saved.contains('@')) << saved.toStdString();
    EXPECT_FALSE(saved.contains("[Other]")) << saved.toStdString();
    const QSettings stored;
    EXPECT_EQ(stored.value("Blocksize").toInt(), c.shown.blocksizeChecked ? c.shown.blocksize : -1);
    EXPECT_EQ(stored.value("Timeout").toInt(), c.shown.timeoutChecked ? c.shown.timeout : -1);
    EXPECT_EQ(stored.value("Folder").toString(), c.shown.folder);
    EXPECT_EQ(stored.value("Extensions").toBool(), c.shown.extensions);
  }
}

TEST_F(Settings, OkTakesTheEditsAndCancelNone) {
  const std::string stored = "Blocksize=1024\nTimeout=5\nOverwrite=false\nFolder=/a\n";
  struct Case {
    const char* name;
    bool ok;
    int blocksize;
    int timeout;
    bool overwrite;
    bool extensions;
    const char* folder;
  };
  const Case cases[] = {
      {"cancel", false, 1024, 5, false, true, "/a"},
      {"ok", true, -1, 12, true, false, "/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeSettings(stored);
    open();
    dialog->slotSettings();
    QCSettings& window = settingsOf(*dialog);
    window.editFolder->setText("/b");
    QTest::keyClick(window.checkOverwrite, Qt::Key_Space);
    QTest::keyClick(window.checkBlocksize, Qt::Key_Space);  // off
    QTest::keyClick(window.spinTimeout, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(window.spinTimeout, "12");
    QTest::keyClick(window.checkExtensions, Qt::Key_Space);  // off
    QTest::mouseClick(c.ok ? window.PushButton85 : window.PushButton85_2, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());

    // What the window shows next time comes from the main dialog's values.
    dialog->slotSettings();
    EXPECT_EQ(window.editFolder->text(), c.folder);
    EXPECT_EQ(window.checkOverwrite->isChecked(), c.overwrite);
    EXPECT_EQ(window.checkExtensions->isChecked(), c.extensions);
    EXPECT_EQ(window.spinTimeout->value(), c.timeout);
    window.reject();
    dialog.reset();
    const QSettings settings;
    EXPECT_EQ(settings.value("Blocksize").toInt(), c.blocksize);
    EXPECT_EQ(settings.value("Timeout").toInt(), c.timeout);
    EXPECT_EQ(settings.value("Overwrite").toBool(), c.overwrite);
    EXPECT_EQ(settings.value("Extensions").toBool(), c.extensions);
    EXPECT_EQ(settings.value("Folder").toString(), c.folder);
  }
}

TEST_F(Settings, ASpinBoxWithoutANumberReadsZero) {
  storeSettings("Blocksize=1024\nTimeout=5\n");
  open();
  dialog->slotSettings();
  QCSettings& window = settingsOf(*dialog);
  for (QSpinBox* spin : {window.spinBlocksize, window.spinTimeout}) {
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(spin, Qt::Key_Backspace);
    ASSERT_EQ(spin->text(), "");
  }
  // Taken over while the boxes are still empty (a box that loses the focus first shows its last
  // number again, and that is taken).
  Q_EMIT window.accepted();
  dialog.reset();
  const QSettings settings;
  EXPECT_EQ(settings.value("Blocksize").toInt(), 0);
  EXPECT_EQ(settings.value("Timeout").toInt(), 0);
}

// The user's locale for the widgets made while it lives.
class DefaultLocale {
 public:
  explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
  ~DefaultLocale() { QLocale::setDefault(_previous); }
  DefaultLocale(const DefaultLocale&) = delete;
  DefaultLocale& operator=(const DefaultLocale&) = delete;

 private:
  const QLocale _previous;
};

// Under a locale that writes other digits the window shows the numbers in them, OK takes what it
// shows, and the stored file keeps ASCII digits.
TEST_F(Settings, OkUnderALocaleWithOtherDigitsStoresTheNumbersShown) {
  for (const char* name : {"ar_EG", "fa_IR"}) {
    SCOPED_TRACE(name);
    const QLocale locale(name);
    const DefaultLocale user(locale);
    storeSettings("Blocksize=1428\nTimeout=7\n");
    open();
    dialog->slotSettings();
    QCSettings& window = settingsOf(*dialog);
    EXPECT_EQ(window.spinBlocksize->text(), locale.toString(1428).remove(locale.groupSeparator()));
    QTest::keyClick(window.spinTimeout, Qt::Key_Up);
    QTest::mouseClick(window.PushButton85, Qt::LeftButton);
    dialog.reset();
    const QString saved = guitest::testSettings().iniText();
    EXPECT_TRUE(saved.contains("\nBlocksize=1428\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\nTimeout=8\n")) << saved.toStdString();
  }
}

// Runs of the program one after another, each through the dialog and the settings file: the
// history holds the most recent servers once each, and a run without a transfer keeps it.
TEST_F(Settings, HistoryKeepsFiveDifferentServersAcrossRuns) {
  // Three servers at once, so that each has a port of its own.
  ScriptedPeer servers[3];
  QStringList used;
  for (ScriptedPeer& peer : servers) {
    SCOPED_TRACE(peer.serverText());
    peer.serveDownload(patternBytes(100)).end().start();
    used.prepend(QString::fromStdString(peer.serverText()));
    open();
    fill(0, peer.serverText(), "remote.bin", dir.file("local-" + std::to_string(used.size())));
    press();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(peer.waitForEnd(5s), "");
    dialog.reset();
  }
  const QStringList threeServers = used + QStringList({"", ""});
  EXPECT_EQ(storedHistory(), threeServers);

  open();
  EXPECT_EQ(historyOf(dialog->comboServer), threeServers);
  EXPECT_EQ(dialog->comboServer->currentText(), used[0]);
  dialog.reset();
  EXPECT_EQ(storedHistory(), threeServers) << "a run without a transfer";

  storeSettings("Server0=A\nServer1=B\nServer2=C\nServer3=D\nServer4=E\n");
  open();
  dialog.reset();
  EXPECT_EQ(storedHistory(), QStringList({"A", "B", "C", "D", "E"})) << "five, unchanged";

  open();
  fill(0, "C", "", "");
  press();  // ends at its check, after the history moved
  dialog.reset();
  EXPECT_EQ(storedHistory(), QStringList({"C", "A", "B", "D", "E"}));
  EXPECT_EQ(boxes.boxes().size(), 1u);

  storeSettings("Server0=C\nServer1=C\nServer2=B\nServer3=B\nServer4=A\n");
  open();
  dialog.reset();
  EXPECT_EQ(storedHistory(), QStringList({"C", "B", "A", "", ""}))
      << "a list an earlier version saved with servers twice keeps each once";
}

TEST_F(Settings, FolderChooserFillsTheFolderField) {
  const std::string chosen = dir.makeFolder("files");
  open();
  dialog->slotSettings();
  QCSettings& window = settingsOf(*dialog);
  window.editFolder->setText(QString::fromStdString(dir.path()));
  boxes.pick(QString::fromStdString(chosen));
  QTest::mouseClick(window.buttonBrowseDir, Qt::LeftButton);
  EXPECT_EQ(window.editFolder->text().toStdString(), chosen);
  boxes.pick("");
  QTest::mouseClick(window.buttonBrowseDir, Qt::LeftButton);
  EXPECT_EQ(window.editFolder->text().toStdString(), chosen) << "cancelled";
  ASSERT_EQ(boxes.fileDialogs().size(), 2u);
  const guitest::FileDialogRecord chooser = boxes.fileDialogs()[0];
  EXPECT_EQ(chooser.title, "Select Folder");
  EXPECT_EQ(chooser.directory.toStdString(), dir.path());
  EXPECT_TRUE(chooser.showDirsOnly);
  EXPECT_EQ(chooser.parent, &window);
}

// Clicks the widget's centre as the window system delivers a click: a window that a modal loop
// blocks does not get it.
void clickThroughWindow(QWidget* widget) {
  QWidget* window = widget->window();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    widget->mapTo(window, widget->rect().center()));
}

TEST_F(Settings, WindowTakesClicksWhileTheMainDialogsLoopRuns) {
  open();
  QCSettings& own = settingsOf(*dialog);
  EXPECT_EQ(own.parentWidget(), dialog.get());
  QCSettings orphan;  // as it would be without the main dialog as its parent
  bool ownTook = false;
  bool orphanTook = false;
  const auto clickBoth = [&] {
    dialog->slotSettings();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&own));
    clickThroughWindow(own.checkOverwrite);
    ownTook = own.checkOverwrite->isChecked();
    clickThroughWindow(own.PushButton85);

    orphan.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&orphan));
    clickThroughWindow(orphan.checkOverwrite);
    orphanTook = orphan.checkOverwrite->isChecked();
    orphan.hide();
    own.hide();
    dialog->close();
  };
  const WhenTrue inLoop([this] { return dialog->isVisible(); }, clickBoth, 5s,
                        [this] { dialog->close(); }, "the main dialog's loop");
  // Hidden first (as with "nogui"), the dialog shows as a modal window when its loop starts,
  // which blocks every window that is not its own.
  dialog->hide();
  dialog->exec();
  EXPECT_TRUE(ownTook);
  EXPECT_FALSE(orphanTook) << "the check would pass whatever the parent";
  dialog.reset();
  EXPECT_TRUE(QSettings().value("Overwrite").toBool()) << "OK took its click too";
}

// Occupies every descriptor below 1024, so the next socket gets one that the dialog program's
// reactor refuses to watch. Skips the test when the process may not open that many.
class LowDescriptorsTaken {
 public:
  LowDescriptorsTaken() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1100 && limit.rlim_max >= 1100) {
      _previous = limit;
      limit.rlim_cur = 1100;
      _raised = setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    for (;;) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      if (fd >= 1024) {
        ::close(fd);
        _ok = true;
        break;
      }
      _taken.push_back(fd);
    }
  }
  ~LowDescriptorsTaken() {
    for (const int fd : _taken) ::close(fd);
    if (_raised) setrlimit(RLIMIT_NOFILE, &_previous);
  }
  bool ok() const { return _ok; }

 private:
  std::vector<int> _taken;
  rlimit _previous{};
  bool _raised = false;
  bool _ok = false;
};

TEST_F(Settings, AFailedStartLeavesTheStoredFileAsItWas) {
  const QString before =
      "[General]\nBlocksize=1428\nFolder=/srv/tftp\nServer0=a\nServer1=b\nTimeout=9\n";
  guitest::testSettings().writeIni(before);
  {
    LowDescriptorsTaken taken;
    if (!taken.ok()) GTEST_SKIP() << "cannot open 1024 descriptors";
    open({}, CTFTPResult::kNotRegistered);
  }
  EXPECT_EQ(dialog->resultCode(), CTFTPResult::kNotRegistered);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].title, "Aborted");
  EXPECT_EQ(boxes.boxes()[0].text, "Cannot initialize the TFTP client engine.");
  dialog.reset();
  EXPECT_EQ(guitest::testSettings().iniText(), before);
}

// A folder in the settings file's place is never replaced: nothing is saved, and the save that
// could not happen is told on standard error, as the window is gone by then.
TEST_F(Settings, AFolderInTheFilesPlaceStaysAndTheFailedSaveIsTold) {
  const QString path = guitest::testSettings().iniPath();
  ASSERT_TRUE(QDir().mkpath(path + "/inside"));
  open();
  testing::internal::CaptureStderr();
  dialog.reset();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Cannot save the settings in '" + path.toStdString() + "'. (Is a directory)\n");
  EXPECT_TRUE(QFileInfo(path + "/inside").isDir());
}

using FailedStart = DialogTest;

// The failure's report resets the button, which in command-line mode takes the engine's result:
// the exit code must still be the initialisation's.
TEST_F(FailedStart, CommandLineModeEndsWithTheInitialisationsResult) {
  testing::internal::CaptureStderr();
  {
    LowDescriptorsTaken taken;
    if (!taken.ok()) {
      testing::internal::GetCapturedStderr();
      GTEST_SKIP() << "cannot open 1024 descriptors";
    }
    open({"-s", "127.0.0.1", "remote.bin", "local.bin"}, CTFTPResult::kNotRegistered);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot initialize the TFTP client engine.\n");
  EXPECT_EQ(dialog->resultCode(), CTFTPResult::kNotRegistered);
  EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
