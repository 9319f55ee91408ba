// A fresh store for the user settings that QSettings writes (INI files under the user scope):
// while the sandbox lives, every QSettings made with the user scope reads and writes below a
// temporary folder of its own; afterwards the store that was in force before is back. QSettings
// reads XDG_CONFIG_HOME once per process, so one test after another needs QSettings::setPath;
// XDG_CONFIG_HOME is pointed there too, for the dialog's own reading of the settings file, which
// names it without a QSettings. The test main gives every test one; a test may make more (one
// after another, or nested).
#pragma once

#include "testsupport/TempDir.h"

#include <QString>

namespace guitest {

class SettingsSandbox {
 public:
  /// Points the user scope of both the native and the INI format, and XDG_CONFIG_HOME, at a new
  /// temporary folder.
  SettingsSandbox();
  /// Points them back where they were and removes the folder.
  ~SettingsSandbox();
  SettingsSandbox(const SettingsSandbox&) = delete;
  SettingsSandbox& operator=(const SettingsSandbox&) = delete;

  QString folder() const;
  /// The file that QSettings() (organisation and application names of the QApplication) uses.
  QString iniPath() const;
  /// That file's text; empty when nothing has been written.
  QString iniText() const;
  /// Replaces that file with `text` (settings a run has stored before), making its folder.
  void writeIni(const QString& text) const;

 private:
  testsupport::TempDir _dir;
  QString _previous;
};

/// The sandbox the test main made for the running test (the test main makes one before each
/// test and drops it after).
SettingsSandbox& testSettings();
void beginTestSettings();
void endTestSettings();

/// Where the user scope points now: the innermost sandbox, else the test main's
/// XDG_CONFIG_HOME.
QString currentSettingsFolder();
/// The test main's choice before any sandbox: a fresh folder that XDG_CONFIG_HOME names.
void setBaseSettingsFolder(const QString& folder);

}  // namespace guitest
