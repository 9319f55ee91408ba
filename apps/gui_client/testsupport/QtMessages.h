// What Qt (or anyone through qWarning and qCritical) reported during the current test: the test
// main records every warning and critical message, still printing it, and starts each test with
// an empty record, so that a test can require none.
#pragma once

#include <QString>

#include <ostream>
#include <vector>

namespace guitest {

/// The offscreen platform's complaint that it cannot pass size hints on is neither recorded nor
/// printed: it comes with every window it shows.
/// Installs the recording message handler; the test main calls it before making the
/// QApplication.
void recordQtMessages();
/// The warnings and critical messages since the current test began (or since the last clear),
/// oldest first.
std::vector<QString> qtWarnings();
void clearQtWarnings();

}  // namespace guitest

/// Lets gtest print QString values (in failure messages) as their text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
