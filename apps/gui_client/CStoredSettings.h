// corvala's stored settings file, read as text. QSettings' INI reader turns a value written as
// "@Variant(...)" (or "@DateTime(...)") into whatever type its bytes name, and some bytes make
// that end the process (a list of 2^31 items: std::bad_alloc; others crash inside Qt); it also
// decodes every entry of the file before it writes one. So the file is never handed to Qt: its
// top-level entries are read here with the INI format's line, quoting and escape rules, and a
// value stays text; the settings are written into a new file that replaces the old one.
#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class QByteArray;
class QSettings;

class CStoredSettings {
 public:
  /// The file that QSettings() names for the user (organisation and application names set):
  /// "ORGANISATION/APPLICATION.conf" in $XDG_CONFIG_HOME, by default ~/.config. Opens nothing.
  static QString path();
  /// The top-level entries of the file at `path` (before any section, or in "[General]"). A
  /// missing or unreadable file has none, and so has anything but a regular file (a FIFO is not
  /// waited for).
  static CStoredSettings read(const QString& path);
  /// The top-level entries of INI text as QSettings writes it: "key=value" lines, ';' comments,
  /// values unquoted and unescaped as its INI format does (bytes read as Latin-1, "\xHHHH"
  /// escapes, "@@" and "@String(...)" for texts). A later entry of a key replaces an earlier one.
  static CStoredSettings parse(const QByteArray& text);

  /// The key's value when it is text: not a list ("a, b") and not a value QSettings would turn
  /// into another type ("@Variant(...)", "@ByteArray(...)", "@Invalid()", ...).
  std::optional<QString> text(const QString& key) const;
  /// The key's text when it is a whole decimal number that fits an int.
  std::optional<int> number(const QString& key) const;
  /// The key's text when it is "true" or "false" (in any case), or "1" or "0".
  std::optional<bool> flag(const QString& key) const;

  /// Replaces the file at `path` (following a symbolic link to it) with a new one that holds only
  /// what `write` stores through the QSettings it is given (texts, numbers and flags); the old
  /// file's entries are not read. The new file keeps the old one's permissions. Returns true once
  /// the new file is in place. Returns false when it cannot be written whole (a full disk, the
  /// file-size limit) or put in its place (a folder there is never replaced): the old file is
  /// then left as it was, with no new file beside it, and `why` (when given) receives the reason,
  /// in the system's words where it gave them.
  static bool replace(const QString& path, const std::function<void(QSettings&)>& write,
                      QString* why = nullptr);

 private:
  // Each top-level key's value: its text, or nothing when it is no text.
  QHash<QString, std::optional<QString>> _values;
};
