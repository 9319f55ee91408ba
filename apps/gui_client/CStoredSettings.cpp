#include "gui_client/CStoredSettings.h"

#include "platform/RegularFile.h"
#include "platform/SystemError.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// One logical line of the INI text: [start, start + length), '=' at `equals` (-1: none).
struct Line {
  int start = 0;
  int length = 0;
  int equals = -1;
};

bool isBlankOrEnd(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next line from `pos` on, as QSettings splits its INI files: blank lines and lines that begin
// with ';' are skipped; a '\' takes the next byte with it (a line end too); a quoted part may
// span lines; a line ends at a line end or a ';' outside quotes. False at the end of the text.
bool nextLine(const QByteArray& data, int& pos, Line& line) {
  const int size = data.size();
  bool inQuotes = false;
  line.equals = -1;
  line.start = pos;
  while (line.start < size && isBlankOrEnd(data[line.start])) ++line.start;
  int i = line.start;
  while (i < size) {
    const char c = data[i++];
    if (c == '=') {
      if (!inQuotes && line.equals == -1) line.equals = i - 1;
    } else if (c == '\n' || c == '\r') {
      if (i == line.start + 1) {
        ++line.start;
      } else if (!inQuotes) {
        --i;
        break;
      }
    } else if (c == '\\') {
      if (i < size) {
        const char escaped = data[i++];
        if (i < size &&
            ((escaped == '\n' && data[i] == '\r') || (escaped == '\r' && data[i] == '\n'))) {
          ++i;
        }
      }
    } else if (c == '"') {
      inQuotes = !inQuotes;
    } else if (c == ';') {
      if (i == line.start + 1) {
        // A comment line.
        while (i < size && data[i] != '\n' && data[i] != '\r') ++i;
        while (i < size && isBlankOrEnd(data[i])) ++i;
        line.start = i;
      } else if (!inQuotes) {
        --i;
        break;
      }
    }
  }
  pos = i;
  line.length = i - line.start;
  return line.length > 0;
}

// Whether a "[...]" line names the top level: "[General]" in any case.
bool isTopLevelSection(const QByteArray& data, const Line& line) {
  int end = data.indexOf(']', line.start);
  if (end == -1 || end >= line.start + line.length) end = line.start + line.length;
  return data.mid(line.start + 1, end - line.start - 1).trimmed().toLower() == "general";
}

char namedEscape(char c) {
  switch (c) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
      return c;
    default:
      return 0;
  }
}

int digitValue(char c, int base) {
  int value = base;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// The value in data[from, to) as QSettings' INI format unescapes it, when it is one text and not
// a list. Blanks before it are skipped, and an unquoted value loses its trailing blanks; a quoted
// part keeps blanks and commas; a ',' outside quotes makes a list; "\xHHHH" and "\ooo" give that
// character (its low 16 bits), "\n" and the other C escapes theirs, a '\' before a line end joins
// the lines, and a '\' before any other byte drops both. Bytes stand for Latin-1 characters.
std::optional<QString> unescapedText(const QByteArray& data, int from, int to) {
  QString text;
  bool inQuotes = false;
  bool quoted = false;
  // Trailing blanks are dropped back to here: blanks that came escaped or quoted stay.
  int keepUpTo = 0;
  // The value ended inside an escape: nothing is dropped then.
  bool cutShort = false;
  int i = from;
  const auto skipBlanks = [&] {
    while (i < to && (data[i] == ' ' || data[i] == '\t')) ++i;
  };
  skipBlanks();
  while (i < to && !cutShort) {
    const char c = data[i];
    if (c == '\\') {
      if (++i >= to) {
        cutShort = true;
        break;
      }
      const char e = data[i++];
      if (const char named = namedEscape(e)) {
        text += QLatin1Char(named);
      } else if (e == 'x' || digitValue(e, 8) >= 0) {
        const int base = e == 'x' ? 16 : 8;
        if (e == 'x' && (i >= to || digitValue(data[i], 16) < 0)) {
          // "\x" without a digit gives nothing.
          cutShort = i >= to;
          keepUpTo = text.size();
          continue;
        }
        // Wraps as the 16-bit character it becomes.
        uint32_t code = e == 'x' ? 0 : static_cast<uint32_t>(digitValue(e, 8));
        while (i < to && digitValue(data[i], base) >= 0) {
          code =
              code * static_cast<uint32_t>(base) + static_cast<uint32_t>(digitValue(data[i], base));
          ++i;
        }
        text += QChar(static_cast<ushort>(code & 0xffff));
        cutShort = i >= to;
      } else if (e == '\n' || e == '\r') {
        if (i < to && (data[i] == '\n' || data[i] == '\r') && data[i] != e) ++i;
      }
      keepUpTo = text.size();
      continue;
    }
    if (c == '"') {
      ++i;
      quoted = true;
      inQuotes = !inQuotes;
      if (!inQuotes) {
        skipBlanks();
        keepUpTo = text.size();
      }
      continue;
    }
    if (c == ',' && !inQuotes) return std::nullopt;
    int j = i + 1;
    while (j < to && data[j] != '\\' && data[j] != '"' && data[j] != ',') ++j;
    for (; i < j; ++i) text += QLatin1Char(data[i]);
  }
  if (!cutShort && !quoted) {
    int n = text.size();
    while (n > keepUpTo && (text[n - 1] == QLatin1Char(' ') || text[n - 1] == QLatin1Char('\t'))) {
      --n;
    }
    text.truncate(n);
  }
  return text;
}

// A value's text as QSettings' INI format reads it: "@@" stands for a text that begins with '@',
// "@String(...)" for one that holds a NUL; the other "@Type(...)" forms ("@Variant", "@DateTime",
// "@ByteArray", "@Rect", "@Size", "@Point", "@Invalid()") are other types, which Qt decodes and
// this reader does not. Any other text is itself.
std::optional<QString> textOf(const QString& value) {
  if (!value.startsWith(QLatin1Char('@'))) return value;
  if (value.endsWith(QLatin1Char(')'))) {
    if (value.startsWith(QLatin1String("@String("))) return value.mid(8, value.size() - 9);
    for (const char* type :
         {"@ByteArray(", "@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("}) {
      if (value.startsWith(QLatin1String(type))) return std::nullopt;
    }
    if (value == QLatin1String("@Invalid()")) return std::nullopt;
  }
  if (value.startsWith(QLatin1String("@@"))) return value.mid(1);
  return value;
}

QString errorText(int code) { return QString::fromStdString(qelm::platform::errorText(code)); }

// The INI text of what `write` stores, as QSettings writes it, into `text`; "" or why not.
// QSettings writes into a temporary file of its own, which holds nothing else, and reports a
// write that the disk refused (a full disk, the file-size limit) as done: the failure shows only
// at the flush of its file's close, which it does not check. So the text is read back, and a
// value missing from it or cut short means it was not written whole.
QString settingsText(const std::function<void(QSettings&)>& write, QByteArray& text) {
  QTemporaryFile scratch;
  if (!scratch.open()) return scratch.errorString();
  scratch.close();
  const QString notWhole = QStringLiteral("A temporary file in %1 could not be written whole")
                               .arg(QFileInfo(scratch.fileName()).absolutePath());
  QSettings settings(scratch.fileName(), QSettings::IniFormat);
  write(settings);
  settings.sync();
  if (settings.status() != QSettings::NoError) return notWhole;
  QFile written(scratch.fileName());
  if (!written.open(QIODevice::ReadOnly)) return written.errorString();
  text = written.readAll();
  const CStoredSettings readBack = CStoredSettings::parse(text);
  for (const QString& key : settings.allKeys()) {
    if (readBack.text(key) != settings.value(key).toString()) return notWhole;
  }
  return QString();
}

// CStoredSettings::replace, which says "" once the new file is in place, else why not.
QString replacement(const QString& path, const std::function<void(QSettings&)>& write) {
  QByteArray text;
  const QString unwritten = settingsText(write, text);
  if (!unwritten.isEmpty()) return unwritten;
  // The new text takes the old file's place as QSettings' own save would: in one step, through a
  // link to the file, with the old file's permissions (a new one's as the umask allows).
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return errorText(errno);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    // QSaveFile never replaces a folder, and does not say why.
    return QFileInfo(path).isDir() ? errorText(EISDIR) : file.errorString();
  }
  // QSaveFile::commit puts its new file in place even when the flush at its close fails (a full
  // disk) and whatever its sync gives: both are done and checked here first. On a failure the
  // new file goes with `file`, and the old one stays.
  for (qint64 done = 0; done < text.size();) {
    // A short write (the file-size limit) says why only when the rest is tried.
    const qint64 wrote = file.write(text.constData() + done, text.size() - done);
    if (wrote <= 0) return file.errorString();
    done += wrote;
  }
  if (!file.flush()) return file.errorString();
  if (::fsync(file.handle()) != 0) return errorText(errno);
  if (!file.commit()) return file.errorString();
  return QString();
}

}  // namespace

QString CStoredSettings::path() {
  // Where QSettings() keeps the user's file on Linux, named without making one: a QSettings opens
  // and reads the file (and the organisation's file beside it) as it is made, and would wait there
  // for a FIFO's writer.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  QString organisation = QCoreApplication::organizationName();
  if (organisation.isEmpty()) organisation = QLatin1String("Unknown Organization");  // as QSettings
  return QFileInfo(folder + '/' + organisation + '/' + QCoreApplication::applicationName() +
                   QLatin1String(".conf"))
      .absoluteFilePath();
}

CStoredSettings CStoredSettings::read(const QString& path) {
  // Only a regular file holds settings; the open does not wait for a FIFO's writer.
  const int handle = qelm::platform::openRegularFile(QFile::encodeName(path).toStdString(), O_RDONLY);
  if (handle < 0) return CStoredSettings();
  QFile file;
  if (!file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(handle);
    return CStoredSettings();
  }
  return parse(file.readAll());
}

CStoredSettings CStoredSettings::parse(const QByteArray& text) {
  CStoredSettings parsed;
  int pos = 0;
  bool topLevel = true;
  Line line;
  while (nextLine(text, pos, line)) {
    if (text[line.start] == '[') {
      topLevel = isTopLevelSection(text, line);
      continue;
    }
    if (!topLevel || line.equals == -1) continue;
    int keyEnd = line.equals;
    while (keyEnd > line.start && (text[keyEnd - 1] == ' ' || text[keyEnd - 1] == '\t')) --keyEnd;
    const QString key = QString::fromLatin1(text.constData() + line.start, keyEnd - line.start);
    const std::optional<QString> value =
        unescapedText(text, line.equals + 1, line.start + line.length);
    parsed._values.insert(key, value.has_value() ? textOf(*value) : std::nullopt);
  }
  return parsed;
}

std::optional<QString> CStoredSettings::text(const QString& key) const {
  return _values.value(key, std::nullopt);
}

std::optional<int> CStoredSettings::number(const QString& key) const {
  const std::optional<QString> value = text(key);
  if (!value.has_value()) return std::nullopt;
  bool ok = false;
  const int n = value->toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return n;
}

std::optional<bool> CStoredSettings::flag(const QString& key) const {
  const std::optional<QString> value = text(key);
  if (!value.has_value()) return std::nullopt;
  if (value->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || *value == "1") return true;
  if (value->compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || *value == "0") {
    return false;
  }
  return std::nullopt;
}

bool CStoredSettings::replace(const QString& path, const std::function<void(QSettings&)>& write,
                              QString* why) {
  const QString failure = replacement(path, write);
  if (why != nullptr) *why = failure;
  return failure.isEmpty();
}
