// The settings sandbox: each store is fresh and gone afterwards, what one test stores the next
// does not see, and neither settings nor Qt's own state land in the user's ~/.config.
#include "gui_client/testsupport/SettingsSandbox.h"

#include "gui_client/testsupport/BoxCatcher.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

using guitest::SettingsSandbox;

TEST(SettingsSandbox, OneStoreIsUnseenByTheNext) {
  QString firstFolder;
  {
    SettingsSandbox first;
    firstFolder = first.folder();
    QSettings().setValue("Server0", "192.0.2.7");
    EXPECT_TRUE(first.iniPath().startsWith(first.folder() + "/"));
    EXPECT_TRUE(first.iniText().contains("Server0=192.0.2.7")) << first.iniText().toStdString();
  }
  EXPECT_FALSE(QDir(firstFolder).exists());
  SettingsSandbox second;
  EXPECT_FALSE(QSettings().contains("Server0"));
  EXPECT_EQ(second.iniText(), "");
  // Nor does the test's own store, which is back in force.
  EXPECT_EQ(guitest::currentSettingsFolder(), second.folder());
}

TEST(SettingsSandbox, EveryTestHasItsOwnStore) {
  const QString folder = guitest::testSettings().folder();
  EXPECT_EQ(guitest::currentSettingsFolder(), folder);
  EXPECT_TRUE(QSettings().fileName().startsWith(folder + "/"));
  EXPECT_FALSE(QSettings().contains("Server0"));
  {
    SettingsSandbox nested;
    EXPECT_NE(guitest::currentSettingsFolder(), folder);
  }
  EXPECT_EQ(guitest::currentSettingsFolder(), folder);
}

TEST(SettingsSandbox, StoredTextIsReadBack) {
  SettingsSandbox store;
  store.writeIni("[General]\nBlocksize=1428\nFolder=/srv/files\n");
  QSettings settings;
  EXPECT_EQ(settings.value("Blocksize").toInt(), 1428);
  EXPECT_EQ(settings.value("Folder").toString(), "/srv/files");
}

// Modification times of what lies directly in ~/.config, and in QtProject there.
std::map<std::string, qint64> userConfig() {
  std::map<std::string, qint64> seen;
  const QString home = QString::fromLocal8Bit(std::getenv("HOME") ? std::getenv("HOME") : "");
  if (home.isEmpty()) return seen;
  const QDir config(home + "/.config");
  for (const QFileInfo& entry : config.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
    seen[entry.fileName().toStdString()] = entry.lastModified().toMSecsSinceEpoch();
  }
  return seen;
}

TEST(SettingsSandbox, NothingLandsInTheUsersConfiguration) {
  const auto before = userConfig();
  const QString home = QString::fromLocal8Bit(std::getenv("HOME") ? std::getenv("HOME") : "");
  EXPECT_NE(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation), home + "/.config");
  {
    QSettings("Vantremo", "TFTP Client").setValue("Timeout", 7);
    // Qt keeps the file dialog's state in its own settings when the dialog closes.
    guitest::BoxCatcher dialogs;
    QFileDialog::getOpenFileName(nullptr, "File...", QDir::tempPath());
  }
  const QString store = guitest::testSettings().folder();
  EXPECT_TRUE(QFileInfo::exists(store + "/Vantremo/TFTP Client.conf"));
  EXPECT_TRUE(QFileInfo::exists(store + "/QtProject.conf"));
  EXPECT_EQ(userConfig(), before);
}

}  // namespace
