// The five transfer settings as one value: stored and read back through a settings file (with
// the defaults of a first run), and shown in the settings form and taken back from it.
#include "gui_client/CTransferSettings.h"

#include "gui_client/QCSettings.h"
#include "testsupport/TempDir.h"

#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

void expectSame(const CTransferSettings& got, const CTransferSettings& expected) {
  EXPECT_EQ(got.folder, expected.folder);
  EXPECT_EQ(got.overwrite, expected.overwrite);
  EXPECT_EQ(got.extensions, expected.extensions);
  EXPECT_EQ(got.blockSize, expected.blockSize);
  EXPECT_EQ(got.timeout, expected.timeout);
}

CTransferSettings values(const QString& folder, bool overwrite, bool extensions, int blockSize,
                         int timeout) {
  CTransferSettings v;
  v.folder = folder;
  v.overwrite = overwrite;
  v.extensions = extensions;
  v.blockSize = blockSize;
  v.timeout = timeout;
  return v;
}

TEST(CTransferSettings, AnEmptyStoreGivesTheFirstRunsValues) {
  const testsupport::TempDir dir;
  const QSettings empty(QString::fromStdString(dir.file("empty.ini")), QSettings::IniFormat);
  expectSame(CTransferSettings::load(empty), values("", false, true, -1, -1));
}

TEST(CTransferSettings, SavedValuesReadBackUnderTheirKeys) {
  struct Case {
    const char* name;
    CTransferSettings saved;
    const char* text;  // the file's lines after [General], in the store's order
  };
  const Case cases[] = {
      {"first run", values("", false, true, -1, -1),
       "Blocksize=-1\nExtensions=true\nFolder=\nOverwrite=false\nTimeout=-1\n"},
      {"all set, options off", values("/srv/tftp", true, false, 1428, 7),
       "Blocksize=1428\nExtensions=false\nFolder=/srv/tftp\nOverwrite=true\nTimeout=7\n"},
      {"zero and the largest", values(QString::fromUtf8(u8"/home/ü/файлы"), false, true, 0, 255),
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("stored.ini"));
    {
      QSettings stored(path, QSettings::IniFormat);
      c.saved.save(stored);
    }
    if (c.text != nullptr) {
      EXPECT_EQ(testsupport::readFileText(path.toStdString()), std::string("[General]\n") + c.text);
    }
    const QSettings stored(path, QSettings::IniFormat);
    expectSame(CTransferSettings::load(stored), c.saved);
  }
}

TEST(CTransferSettings, FormShowsTheValuesAndGivesThemBack) {
  struct Case {
    const char* name;
    CTransferSettings shown;
    bool blocksizeChecked;
    int blocksizeBox;
    bool timeoutChecked;
    int timeoutBox;
    CTransferSettings taken;  // by fromForm, the form untouched
  };
  const Case cases[] = {
      {"not set: unchecked, the protocol's defaults in the boxes", values("", false, true, -1, -1),
       false, 512, false, 3, values("", false, true, -1, -1)},
      {"all set", values("/a", true, false, 1428, 7), true, 1428, true, 7,
       values("/a", true, false, 1428, 7)},
      {"zero shows and comes back as the boxes' least", values("", false, true, 0, 0), true, 1,
       true, 1, values("", false, true, 1, 1)},
      {"beyond the boxes' range", values("", false, true, 200000, 300), true, 100000, true, 255,
       values("", false, true, 100000, 255)},
  };
  QCSettings form;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whatever the form showed before is replaced.
    values("/old", !c.shown.overwrite, !c.shown.extensions, 4096, 9).toForm(form);
    c.shown.toForm(form);
    EXPECT_EQ(form.editFolder->text(), c.shown.folder);
    EXPECT_EQ(form.checkOverwrite->isChecked(), c.shown.overwrite);
    EXPECT_EQ(form.checkExtensions->isChecked(), c.shown.extensions);
    EXPECT_EQ(form.checkBlocksize->isChecked(), c.blocksizeChecked);
    EXPECT_EQ(form.spinBlocksize->value(), c.blocksizeBox);
    EXPECT_EQ(form.checkTimeout->isChecked(), c.timeoutChecked);
    EXPECT_EQ(form.spinTimeout->value(), c.timeoutBox);
    expectSame(CTransferSettings::fromForm(form), c.taken);
  }
}

TEST(CTransferSettings, FromFormReadsTheBoxesTextAsTheUserLeftIt) {
  QCSettings form;
  values("", false, true, 1024, 5).toForm(form);
  // Emptied: no number, read as 0.
  QTest::keyClick(form.spinBlocksize, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(form.spinBlocksize, Qt::Key_Backspace);
  QTest::keyClick(form.spinTimeout, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(form.spinTimeout, "12");
  expectSame(CTransferSettings::fromForm(form), values("", false, true, 0, 12));
  // Unchecked, the box's text does not count.
  form.checkBlocksize->setChecked(false);
  EXPECT_EQ(CTransferSettings::fromForm(form).blockSize, -1);
}

}  // namespace
