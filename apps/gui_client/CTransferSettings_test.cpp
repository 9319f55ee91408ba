// The five transfer settings as one value: stored and read back through a settings file (with
// the defaults of a first run), and shown in the settings form and taken back from it.
#include "gui_client/CTransferSettings.h"

#include "gui_client/CStoredSettings.h"
#include "gui_client/QCSettings.h"
#include "testsupport/TempDir.h"

#include <QLocale>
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
  const CStoredSettings none = CStoredSettings::read(QString::fromStdString(dir.file("none.ini")));
  expectSame(CTransferSettings::load(none), values("", false, true, -1, -1));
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
      {"the boxes' least", values(QString::fromUtf8(u8"/home/ü/файлы"), false, true, 1, 1),
       nullptr},
      {"the boxes' most", values("@home", true, true, 100000, 255), nullptr},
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
    expectSame(CTransferSettings::load(CStoredSettings::read(path)), c.saved);
  }
}

// Stored values the dialog cannot use take their defaults, each key on its own: another type (a
// value QSettings would decode, the bytes that end the process among them), text that does not
// parse, and a block size or time-out outside what its box holds, which the engine would send
// wrapped (a time-out of 4295 s is 0 in its 32-bit microseconds).
TEST(CTransferSettings, WhatTheDialogCannotUseTakesTheDefault) {
  const std::string badAlloc = "@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)";
  const std::string crash = "@Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff\\x41\\x41)";
  struct Case {
    const char* name;
    std::string ini;  // after "[General]\n"
  };
  const Case cases[] = {
      {"a list of 2^31 items", "Blocksize=" + badAlloc + "\nTimeout=" + badAlloc +
                                   "\nOverwrite=" + badAlloc + "\nExtensions=" + badAlloc +
                                   "\nFolder=" + badAlloc + "\n"},
      {"a polygon that crashes Qt", "Blocksize=" + crash + "\nTimeout=" + crash +
                                        "\nOverwrite=" + crash + "\nExtensions=" + crash +
                                        "\nFolder=" + crash + "\n"},
      {"other types",
       "Blocksize=@ByteArray(512)\nTimeout=\"@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\"\n"
       "Overwrite=@Invalid()\nExtensions=true, false\nFolder=/a, /b\n"},
      {"junk", "Blocksize=512 bytes\nTimeout=3s\nOverwrite=yes\nExtensions=off\n"},
      {"beyond the boxes",
       "Blocksize=100001\nTimeout=4295\nOverwrite=true\nExtensions=false\nFolder=/srv\n"},
      {"below the boxes", "Blocksize=0\nTimeout=-5\n"},
      {"beyond 32 bits", "Blocksize=4294967295\nTimeout=2147483648\n"},
  };
  const CTransferSettings defaults;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTransferSettings loaded = CTransferSettings::load(
        CStoredSettings::parse(QByteArray::fromStdString("[General]\n" + c.ini)));
    EXPECT_EQ(loaded.blockSize, defaults.blockSize);
    EXPECT_EQ(loaded.timeout, defaults.timeout);
    if (c.ini.find("Overwrite=true") == std::string::npos) {
      EXPECT_EQ(loaded.overwrite, defaults.overwrite);
      EXPECT_EQ(loaded.extensions, defaults.extensions);
      EXPECT_EQ(loaded.folder, defaults.folder);
    } else {
      // The other keys of the row are good and kept.
      expectSame(loaded, values("/srv", true, false, -1, -1));
    }
  }
  // The boxes' ranges are the form's.
  QCSettings form;
  EXPECT_EQ(form.spinBlocksize->minimum(), CTransferSettings::kLeastBlockSize);
  EXPECT_EQ(form.spinBlocksize->maximum(), CTransferSettings::kMostBlockSize);
  EXPECT_EQ(form.spinTimeout->minimum(), CTransferSettings::kLeastTimeout);
  EXPECT_EQ(form.spinTimeout->maximum(), CTransferSettings::kMostTimeout);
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

// The boxes' numbers as the user left them, in whatever digits the form's locale writes them:
// as shown, stepped with Up, typed; an emptied box reads as 0, and an unchecked one does not
// count.
TEST(CTransferSettings, FromFormReadsTheBoxesNumbersInTheirLocalesDigits) {
  for (const QLocale& locale : {QLocale::c(), QLocale("ar_EG"), QLocale("fa_IR")}) {
    SCOPED_TRACE(locale.name().toStdString());
    QCSettings form;
    form.setLocale(locale);
    values("", false, true, 1024, 5).toForm(form);
    EXPECT_EQ(form.spinBlocksize->text(), locale.toString(1024).remove(locale.groupSeparator()));
    expectSame(CTransferSettings::fromForm(form), values("", false, true, 1024, 5));

    QTest::keyClick(form.spinBlocksize, Qt::Key_Up);  // a step of 512
    QTest::keyClick(form.spinTimeout, Qt::Key_A, Qt::ControlModifier);
    for (const QChar digit : locale.toString(12)) {
      QTest::sendKeyEvent(QTest::Click, form.spinTimeout, Qt::Key_unknown, QString(digit),
                          Qt::NoModifier);
    }
    expectSame(CTransferSettings::fromForm(form), values("", false, true, 1536, 12));

    QTest::keyClick(form.spinBlocksize, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form.spinBlocksize, Qt::Key_Backspace);
    ASSERT_EQ(form.spinBlocksize->text(), "");
    EXPECT_EQ(CTransferSettings::fromForm(form).blockSize, 0);
    form.checkBlocksize->setChecked(false);
    EXPECT_EQ(CTransferSettings::fromForm(form).blockSize, -1);
  }
}

}  // namespace
