/*
 * Points the QSettings user scope and XDG_CONFIG_HOME at a temporary folder for each sandbox. Each
 * sandbox remembers the folder in force when it was made and restores that folder when destroyed,
 * so nested sandboxes unwind in reverse order. The per-test sandbox lives in a unique_ptr that
 * beginTestSettings replaces and endTestSettings drops.
 */
#include "gui_client/testsupport/SettingsSandbox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace guitest {
namespace {

QString current;  // the folder the user scope points at
std::unique_ptr<SettingsSandbox> perTest;

// The static is captured on the first call, before this function changes anything. After that, an
// empty folder restores that captured value, or unsets the variable when it was not set at first.
void pointUserScopeAt(const QString& folder) {
  // XDG_CONFIG_HOME as the process had it before the first sandbox.
  static const std::optional<QByteArray> processConfigHome =
      qEnvironmentVariableIsSet("XDG_CONFIG_HOME")
          ? std::optional<QByteArray>(qgetenv("XDG_CONFIG_HOME"))
          : std::nullopt;
  // On Linux the native format is the INI format; both are set so that neither escapes.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
  if (!folder.isEmpty()) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
  } else if (processConfigHome.has_value()) {
    qputenv("XDG_CONFIG_HOME", *processConfigHome);
  } else {
    qunsetenv("XDG_CONFIG_HOME");
  }
  current = folder;
}

}  // namespace

// _previous is read before pointUserScopeAt overwrites current. _dir is declared first, so its
// folder exists by then.
SettingsSandbox::SettingsSandbox() : _dir("corvala-settings-"), _previous(current) {
  pointUserScopeAt(QString::fromStdString(_dir.path()));
}

SettingsSandbox::~SettingsSandbox() { pointUserScopeAt(_previous); }

QString SettingsSandbox::folder() const { return QString::fromStdString(_dir.path()); }

// A default QSettings is asked, so the path follows the application's names and whichever sandbox
// is current, which need not be this one.
QString SettingsSandbox::iniPath() const { return QSettings().fileName(); }

QString SettingsSandbox::iniText() const {
  QFile file(iniPath());
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

void SettingsSandbox::writeIni(const QString& text) const {
  const QString path = iniPath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(text.toUtf8()) != text.toUtf8().size()) {
    ADD_FAILURE() << "cannot write " << path.toStdString();
  }
}

SettingsSandbox& testSettings() {
  // Makes a sandbox on demand when none is in force, for example when the test main has not begun
  // one.
  if (perTest == nullptr) beginTestSettings();
  return *perTest;
}

void beginTestSettings() { perTest = std::make_unique<SettingsSandbox>(); }

void endTestSettings() { perTest.reset(); }

QString currentSettingsFolder() { return current; }

void setBaseSettingsFolder(const QString& folder) { pointUserScopeAt(folder); }

}  // namespace guitest
