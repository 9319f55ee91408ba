// The two forms set up on bare dialogs: widgets and layouts in their cells with their fixed
// properties, texts and What's This help, tab orders, sizes, the settings form's connections and
// its spin boxes' limits as a user meets them. Grabs of both forms go to the folder that
// QELM_SCREENSHOT_DIR names, when set.
#include "gui_client/Forms.h"

#include "gui_client/testsupport/QtMessages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A form set up on a bare dialog.
template <class Form>
struct Bare {
  // setupUi builds every widget and layout of the form onto `dialog`, and `ui` keeps pointers to
  // them. `dialog` is declared first, so it is built before `ui` and destroyed after it. The
  // structured bindings `auto& [dialog, ui]` in the tests depend on this member order.
  Bare() { ui.setupUi(&dialog); }
  QDialog dialog;
  Form ui;
};
using MainFormOnDialog = Bare<Ui_CTFTPClient>;
using SettingsFormOnDialog = Bare<Ui_CSettings>;

// One expected placement. expectCells looks the object up by name anywhere under the dialog,
// checks its exact class name, then checks its row, column and spans within the named grid.
struct Cell {
  const char* name;  // a widget's or a layout's object name
  const char* className;
  // Found by object name with findChild, so a layout can be named here only when the form gives it
  // a name.
  const char* layout;  // the grid layout that holds it
  int row, column, rowSpan, columnSpan;
};

// Spacers have no object name, so expectSpacers identifies one by its layout and its cell alone.
// `width` and `height` are compared with its size hint.
struct Spacer {
  const char* layout;
  int row, column, rowSpan, columnSpan;
  int width, height;
  QSizePolicy::Policy horizontal, vertical;
};

struct Texts {
  const char* name;
  const char* text;  // text, title or window title; nullptr: the widget has none to check
  // Always compared, so "" requires that the widget has no What's This help at all.
  const char* whatsThis;
};

// The grid cell of `item` in `grid`: row, column, row span, column span; rows -1 when absent.
std::vector<int> cellOf(QGridLayout* grid, QLayoutItem* wanted) {
  // getItemPosition takes an index, not an item, so the grid is scanned for the item's index.
  // Returning a vector lets one EXPECT_EQ compare all four numbers and print them on a mismatch;
  // comboServer, for example, yields {0, 2, 1, 2}.
  for (int i = 0; i < grid->count(); ++i) {
    if (grid->itemAt(i) != wanted) continue;
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
    return {row, column, rowSpan, columnSpan};
  }
  // No expected cell has a row of -1, so an item missing from the grid always shows up as a
  // mismatch.
  return {-1, -1, -1, -1};
}

// Matches both widget items and nested-layout items, because a Cell may name a layout such as
// layoutLocalFolder. Only the grid's direct items are searched, so a widget inside a group box is
// not found in the outer grid.
QLayoutItem* itemFor(QGridLayout* grid, QObject* object) {
  for (int i = 0; i < grid->count(); ++i) {
    QLayoutItem* item = grid->itemAt(i);
    if (item->widget() == object || item->layout() == object) return item;
  }
  return nullptr;
}

void expectCells(QDialog& dialog, const std::vector<Cell>& cells) {
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.name);
    // QObject* is used so that findChild returns layouts as well as widgets; it searches
    // recursively through all descendants.
    QObject* object = dialog.findChild<QObject*>(c.name);
    // An ASSERT returns from this helper, so a missing object or grid stops the check of the rest
    // of the table.
    ASSERT_NE(object, nullptr);
    // metaObject()->className() gives the most-derived class, so a subclass of the expected class
    // counts as a mismatch.
    EXPECT_STREQ(object->metaObject()->className(), c.className);
    auto* grid = dialog.findChild<QGridLayout*>(c.layout);
    ASSERT_NE(grid, nullptr);
    QLayoutItem* item = itemFor(grid, object);
    ASSERT_NE(item, nullptr) << "not in " << c.layout;
    EXPECT_EQ(cellOf(grid, item), (std::vector<int>{c.row, c.column, c.rowSpan, c.columnSpan}));
  }
}

void expectSpacers(QDialog& dialog, const std::vector<Spacer>& spacers) {
  for (const Spacer& s : spacers) {
    SCOPED_TRACE(std::string(s.layout) + " " + std::to_string(s.row) + "," +
                 std::to_string(s.column));
    auto* grid = dialog.findChild<QGridLayout*>(s.layout);
    ASSERT_NE(grid, nullptr);
    // Every spacer in the grid is tried against the expected cell, because position is the only
    // way to tell spacers apart.
    QSpacerItem* found = nullptr;
    for (int i = 0; i < grid->count(); ++i) {
      QSpacerItem* spacer = grid->itemAt(i)->spacerItem();
      if (spacer != nullptr &&
          cellOf(grid, spacer) == std::vector<int>{s.row, s.column, s.rowSpan, s.columnSpan}) {
        found = spacer;
      }
    }
    ASSERT_NE(found, nullptr);
    // A spacer item's size hint is the width and height it was built with, e.g. 20 by 220 for the
    // tall fixed spacer in the main form's column 4.
    EXPECT_EQ(found->sizeHint(), QSize(s.width, s.height));
    EXPECT_EQ(found->sizePolicy().horizontalPolicy(), s.horizontal);
    EXPECT_EQ(found->sizePolicy().verticalPolicy(), s.vertical);
  }
}

void expectLayouts(QDialog& dialog, const std::vector<const char*>& names, int spacing,
                   int margins) {
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto* grid = dialog.findChild<QGridLayout*>(name);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->spacing(), spacing);
    // All four margins must equal `margins`, e.g. 11 on each side for the main form's grids.
    EXPECT_EQ(grid->contentsMargins(), QMargins(margins, margins, margins, margins));
  }
}

void expectTexts(QDialog& dialog, const std::vector<Texts>& table) {
  for (const Texts& t : table) {
    SCOPED_TRACE(t.name);
    // findChild never returns the object it is called on, so the dialog itself is matched by its
    // own object name. Group boxes report a title and the dialog a window title; every other
    // widget is read through its "text" property.
    QWidget* widget = dialog.objectName() == t.name ? &dialog : dialog.findChild<QWidget*>(t.name);
    ASSERT_NE(widget, nullptr);
    if (t.text != nullptr) {
      QString text;
      if (widget == &dialog) {
        text = dialog.windowTitle();
      } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        text = box->title();
      } else {
        text = widget->property("text").toString();
      }
      EXPECT_EQ(text.toStdString(), t.text);
    }
    EXPECT_EQ(widget->whatsThis().toStdString(), t.whatsThis);
  }
}

// The widgets of `order` in the order the focus chain visits them, once round, from the first.
std::vector<std::string> tabOrder(QDialog& dialog, const std::vector<const char*>& order) {
  // Each name is looked up once, and the walk starts at the first named widget.
  std::vector<QWidget*> wanted;
  for (const char* name : order) wanted.push_back(dialog.findChild<QWidget*>(name));
  std::vector<std::string> seen;
  QWidget* start = wanted.front();
  QWidget* w = start;
  // The chain also passes widgets that are not in `order`; these are skipped and only the named
  // ones are recorded.
  do {
    for (QWidget* candidate : wanted) {
      if (candidate == w) seen.push_back(w->objectName().toStdString());
    }
    w = w->nextInFocusChain();
  } while (w != start && seen.size() < 2 * order.size());
  return seen;
}

// Converts to std::string so that EXPECT_EQ compares text rather than pointers.
std::vector<std::string> names(const std::vector<const char*>& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

// The item texts in index order, so the tests also check the order of the items.
std::vector<std::string> items(const QComboBox* box) {
  std::vector<std::string> result;
  for (int i = 0; i < box->count(); ++i) result.push_back(box->itemText(i).toStdString());
  return result;
}

// Shows the dialog and writes its grab to QELM_SCREENSHOT_DIR (when set) as `file`. The dialog
// opens at least at the form's size (larger where this platform's fonts need it) and every label
// and button gets at least the room it asks for.
void grabAndCheckRoom(QDialog& dialog, const QSize& size, const QString& file) {
  // The dialog is shown and exposed first, so its layouts have given every widget a real size
  // before the sizes are read.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_GE(dialog.width(), size.width());
  EXPECT_GE(dialog.height(), size.height());
  // Only visible labels and buttons are checked, including check boxes and tool buttons, which are
  // QAbstractButtons. Each must be at least as large as its minimum size hint.
  for (QWidget* widget : dialog.findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    if (qobject_cast<QLabel*>(widget) == nullptr &&
        qobject_cast<QAbstractButton*>(widget) == nullptr) {
      continue;
    }
    if (widget->objectName() == "pixmapLogo") continue;  // scaled into its box on purpose
    SCOPED_TRACE(widget->objectName().toStdString());
    EXPECT_GE(widget->width(), widget->minimumSizeHint().width());
    EXPECT_GE(widget->height(), widget->minimumSizeHint().height());
  }
  // The grab is always taken but only saved when the variable is set. mkpath creates the whole
  // folder path, and the ".png" in `file` picks the image format.
  const QPixmap grab = dialog.grab();
  if (const char* folder = std::getenv("QELM_SCREENSHOT_DIR")) {
    QDir().mkpath(QString::fromLocal8Bit(folder));
    EXPECT_TRUE(grab.save(QDir(QString::fromLocal8Bit(folder)).filePath(file)));
  }
}

// The main form's grid: rows 0 to 2 hold the server, operation and format, the group box spans
// rows 3 and 4, and rows 6 and 7 hold the progress bar and the bottom label across six columns.
TEST(MainForm, WidgetsAndLayoutsSitInTheirCells) {
  MainFormOnDialog form;
  auto& [dialog, ui] = form;
  expectCells(dialog, {
                          {"TextLabel1_3", "QLabel", "gridLayout_2", 0, 0, 1, 2},
                          {"comboServer", "QComboBox", "gridLayout_2", 0, 2, 1, 2},
                          {"buttonDownload", "QPushButton", "gridLayout_2", 0, 5, 1, 1},
                          {"TextLabel1_4", "QLabel", "gridLayout_2", 1, 0, 1, 2},
                          {"comboOperation", "QComboBox", "gridLayout_2", 1, 2, 1, 1},
                          {"frameLogo", "QFrame", "gridLayout_2", 1, 5, 2, 1},
                          {"pixmapLogo", "QLabel", "gridLayout_5", 0, 0, 1, 1},
                          {"TextLabel1_4_2", "QLabel", "gridLayout_2", 2, 0, 1, 1},
                          {"comboFormat", "QComboBox", "gridLayout_2", 2, 2, 1, 1},
                          {"groupBox", "QGroupBox", "gridLayout_2", 3, 0, 2, 4},
                          {"labelFile1", "QLabel", "gridLayout", 0, 0, 1, 1},
                          {"editFile1", "QLineEdit", "gridLayout", 1, 0, 1, 1},
                          {"buttonBrowse1", "QToolButton", "gridLayout", 1, 1, 1, 1},
                          {"labelFile2", "QLabel", "gridLayout", 2, 0, 1, 1},
                          {"editFile2", "QLineEdit", "gridLayout", 3, 0, 1, 1},
                          {"buttonBrowse2", "QToolButton", "gridLayout", 3, 1, 1, 1},
                          {"buttonSettings", "QPushButton", "gridLayout_2", 3, 5, 1, 1},
                          {"progressFile", "QProgressBar", "gridLayout_2", 6, 0, 1, 6},
                          {"TextLabel1_5", "QLabel", "gridLayout_2", 7, 0, 1, 6},
                      });
  // gridLayout_2 is the top layout, while the frame and group box own the nested grids. This is
  // why the logo and the file fields have their cells in gridLayout_5 and gridLayout.
  EXPECT_EQ(dialog.layout(), ui.gridLayout_2);
  EXPECT_EQ(ui.frameLogo->layout(), ui.gridLayout_5);
  EXPECT_EQ(ui.groupBox->layout(), ui.gridLayout);
  expectLayouts(dialog, {"gridLayout_2", "gridLayout_5", "gridLayout"}, 6, 11);
  // The first spacer spans five rows of column 4 at a fixed width of 20. It sits between the
  // fields and the button column 5.
  expectSpacers(
      dialog,
      {
          {"gridLayout_2", 0, 4, 5, 1, 20, 220, QSizePolicy::Fixed, QSizePolicy::Minimum},
          {"gridLayout_2", 1, 3, 2, 1, 105, 50, QSizePolicy::Expanding, QSizePolicy::Minimum},
          {"gridLayout_2", 4, 5, 1, 1, 20, 87, QSizePolicy::Minimum, QSizePolicy::Expanding},
          {"gridLayout_2", 5, 1, 1, 5, 430, 22, QSizePolicy::Minimum, QSizePolicy::Expanding},
      });
}

TEST(MainForm, FixedProperties) {
  MainFormOnDialog form;
  auto& [dialog, ui] = form;
  EXPECT_EQ(dialog.objectName(), "CTFTPClient");
  // Read before the dialog is shown, so this is the size the form sets, not one chosen by a
  // layout.
  EXPECT_EQ(dialog.size(), QSize(498, 323));
  EXPECT_EQ(dialog.sizePolicy(), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
  EXPECT_FALSE(dialog.windowIcon().isNull());
  EXPECT_TRUE(dialog.isSizeGripEnabled());

  for (QLabel* label : {ui.TextLabel1_3, ui.TextLabel1_4, ui.TextLabel1_4_2}) {
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(label->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
  }
  // No label in the form wraps its text.
  for (QLabel* label : dialog.findChildren<QLabel*>()) EXPECT_FALSE(label->wordWrap());

  EXPECT_TRUE(ui.comboServer->isEditable());
  EXPECT_NE(ui.comboServer->completer(), nullptr) << "an editable box completes what is typed";
  EXPECT_FALSE(ui.comboServer->duplicatesEnabled());
  EXPECT_TRUE(ui.buttonDownload->isDefault());
  EXPECT_FALSE(ui.buttonDownload->icon().isNull());
  EXPECT_FALSE(ui.buttonSettings->icon().isNull());

  EXPECT_EQ(ui.frameLogo->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(ui.frameLogo->frameShadow(), QFrame::Plain);
  EXPECT_EQ(ui.pixmapLogo->sizePolicy(),
            QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
  EXPECT_EQ(ui.pixmapLogo->maximumSize(), QSize(100, 60));
  EXPECT_EQ(ui.pixmapLogo->lineWidth(), 0);
  EXPECT_FALSE(ui.pixmapLogo->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_TRUE(ui.pixmapLogo->hasScaledContents());
  EXPECT_EQ(ui.pixmapLogo->alignment(), Qt::AlignCenter);

  EXPECT_FALSE(ui.groupBox->isFlat());
  for (QToolButton* button : {ui.buttonBrowse1, ui.buttonBrowse2}) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_EQ(button->sizePolicy(), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
    EXPECT_FALSE(button->icon().isNull());
    // Both browse buttons must share one icon; equal cache keys show they hold the same icon data.
    // The first pass compares buttonBrowse1 with itself.
    EXPECT_EQ(button->icon().cacheKey(), ui.buttonBrowse1->icon().cacheKey());
  }
  EXPECT_EQ(ui.progressFile->value(), 0);
  EXPECT_EQ(ui.TextLabel1_5->font().pointSize(), 8);
  EXPECT_EQ(ui.TextLabel1_5->alignment(), Qt::AlignCenter);
  EXPECT_EQ(ui.TextLabel1_5->margin(), 2);
  EXPECT_FALSE(ui.TextLabel1_5->text().isEmpty());
}

// Rows with a null text check only the What's This help, since combo boxes and the progress bar
// have no fixed text to compare.
TEST(MainForm, TextsAndHelp) {
  MainFormOnDialog form;
  auto& [dialog, ui] = form;
  expectTexts(
      dialog,
      {
          {"CTFTPClient", "TFTP Client", "TFTP Client transfers files to and from a TFTP server"},
          {"TextLabel1_3", "TFTP server", "The name or address of your TFTP server"},
          {"comboServer", nullptr, "The name or address of your TFTP server"},
          {"buttonDownload", "&Download...", "Download the selected file now"},
          {"TextLabel1_4", "Operation", "Transfer a file to or from a server"},
          {"comboOperation", nullptr, "Transfer a file to or from a server"},
          {"TextLabel1_4_2", "Format",
           "Specify text if you're transferring a human-readable text file"},
          {"comboFormat", nullptr,
           "Specify text if you're transferring a human-readable text file"},
          {"groupBox", "", ""},
          {"labelFile1", "Remote file name", "The file name on the remote TFTP server"},
          {"editFile1", "", "The file name on the remote TFTP server"},
          {"buttonBrowse1", "", "Browse for a local file"},
          {"labelFile2", "Local file name", "The file name on the file on your local drive"},
          {"editFile2", "", "The file name on your local hard drive"},
          {"buttonBrowse2", "", "Browse for a local file"},
          {"buttonSettings", "&Settings...", "Change the program's settings"},
          {"progressFile", nullptr,
           "Shows the progress of your transfer if possible. Briefly place your pointer over "
           "this window to see transfer information."},
          {"TextLabel1_5", nullptr, ""},
      });
  EXPECT_EQ(ui.buttonSettings->shortcut(), QKeySequence("Ctrl+S"));
  // The logo's help is a link to the organisation, under a domain reserved for examples.
  const QString logo = ui.pixmapLogo->whatsThis();
  // The pattern is anchored at both ends, so the whole help text must be exactly one link.
  EXPECT_TRUE(logo.contains(
      QRegularExpression(R"(^<a href="https://[a-z.]+\.example/">Vantremo, Inc\.</a>$)")))
      << logo.toStdString();
}

// Pass 0 checks the items as setupUi left them, and pass 1 checks them after one retranslateUi.
// Retranslating must rename the two items in place: items added rather than renamed would make
// each list longer.
TEST(MainForm, ComboItemsStayTwoAfterRetranslation) {
  MainFormOnDialog form;
  auto& [dialog, ui] = form;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    if (pass == 1) ui.retranslateUi(&dialog);
    // The leading space is part of each operation item's text.
    EXPECT_EQ(items(ui.comboOperation), (std::vector<std::string>{" Download", " Upload"}));
    EXPECT_EQ(items(ui.comboFormat), (std::vector<std::string>{"Binary", "Plain text"}));
    // The server box starts with no items.
    EXPECT_EQ(ui.comboServer->count(), 0);
  }
}

// Runs on a dialog that was never shown, since the focus chain exists once the widgets are
// created.
TEST(MainForm, TabOrder) {
  MainFormOnDialog form;
  auto& [dialog, ui] = form;
  const std::vector<const char*> order = {"comboServer",   "comboOperation", "comboFormat",
                                          "editFile1",     "buttonBrowse1",  "editFile2",
                                          "buttonBrowse2", "buttonDownload", "buttonSettings"};
  EXPECT_EQ(tabOrder(dialog, order), names(order));
}

// layoutLocalFolder and layoutExtensions are nested layouts that take cells of their own grids.
// Their widgets are then checked against them by name.
TEST(SettingsForm, WidgetsAndLayoutsSitInTheirCells) {
  SettingsFormOnDialog form;
  auto& [dialog, ui] = form;
  expectCells(dialog, {
                          {"groupBox", "QGroupBox", "gridLayout_4", 0, 0, 1, 3},
                          {"TextLabel1_2", "QLabel", "gridLayout_2", 0, 0, 1, 1},
                          {"layoutLocalFolder", "QGridLayout", "gridLayout_2", 0, 1, 1, 1},
                          {"editFolder", "QLineEdit", "layoutLocalFolder", 0, 0, 1, 1},
                          {"buttonBrowseDir", "QToolButton", "layoutLocalFolder", 0, 1, 1, 1},
                          {"checkOverwrite", "QCheckBox", "gridLayout_2", 1, 0, 1, 2},
                          {"groupBox_2", "QGroupBox", "gridLayout_4", 1, 0, 1, 3},
                          {"checkExtensions", "QCheckBox", "gridLayout_3", 0, 0, 1, 2},
                          {"layoutExtensions", "QGridLayout", "gridLayout_3", 1, 1, 1, 1},
                          {"checkBlocksize", "QCheckBox", "layoutExtensions", 0, 0, 1, 1},
                          {"spinBlocksize", "QSpinBox", "layoutExtensions", 0, 1, 1, 1},
                          {"checkTimeout", "QCheckBox", "layoutExtensions", 1, 0, 1, 1},
                          {"spinTimeout", "QSpinBox", "layoutExtensions", 1, 1, 1, 1},
                          {"PushButton85", "QPushButton", "gridLayout_4", 2, 1, 1, 1},
                          {"PushButton85_2", "QPushButton", "gridLayout_4", 2, 2, 1, 1},
                      });
  EXPECT_EQ(dialog.layout(), ui.gridLayout_4);
  EXPECT_EQ(ui.groupBox->layout(), ui.gridLayout_2);
  EXPECT_EQ(ui.groupBox_2->layout(), ui.gridLayout_3);
  expectLayouts(dialog, {"gridLayout_4", "gridLayout_2", "gridLayout_3"}, 6, 11);
  // The folder row's layout has zero margins, unlike the three group grids with their margins of
  // 11.
  expectLayouts(dialog, {"layoutLocalFolder"}, 6, 0);
  // Only the spacing of layoutExtensions is checked.
  EXPECT_EQ(ui.layoutExtensions->spacing(), 6);
  expectSpacers(
      dialog, {
                  {"gridLayout_3", 1, 0, 1, 1, 18, 20, QSizePolicy::Fixed, QSizePolicy::Minimum},
                  {"gridLayout_4", 2, 0, 1, 1, 20, 0, QSizePolicy::Expanding, QSizePolicy::Minimum},
              });
}

TEST(SettingsForm, FixedPropertiesAndTexts) {
  SettingsFormOnDialog form;
  auto& [dialog, ui] = form;
  EXPECT_EQ(dialog.objectName(), "CSettings");
  EXPECT_EQ(dialog.size(), QSize(312, 264));
  EXPECT_FALSE(ui.buttonBrowseDir->icon().isNull());

  struct Spin {
    QSpinBox* box;
    int minimum, maximum, step, value;
  };
  for (const Spin& s :
       {Spin{ui.spinBlocksize, 1, 100000, 512, 512}, Spin{ui.spinTimeout, 1, 255, 1, 3}}) {
    SCOPED_TRACE(s.box->objectName().toStdString());
    EXPECT_EQ(s.box->minimum(), s.minimum);
    EXPECT_EQ(s.box->maximum(), s.maximum);
    EXPECT_EQ(s.box->singleStep(), s.step);
    EXPECT_EQ(s.box->value(), s.value);
    EXPECT_EQ(s.box->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(s.box->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  }
  // These four start disabled, while the other controls start enabled.
  for (QWidget* w : std::vector<QWidget*>{ui.checkBlocksize, ui.spinBlocksize, ui.checkTimeout,
                                          ui.spinTimeout}) {
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
  for (QWidget* w : std::vector<QWidget*>{ui.editFolder, ui.checkOverwrite, ui.checkExtensions,
                                          ui.PushButton85, ui.PushButton85_2}) {
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  }

  const char* blockHelp =
      "You can speed up file transfers by using a larger block size if your TFTP server "
      "supports this capability.";
  const char* timeoutHelp = "You can use a specific timeout value if your server supports this.";
  expectTexts(dialog, {
                          {"CSettings", "Settings", ""},
                          {"groupBox", "File Information", ""},
                          {"TextLabel1_2", "Local folder",
                           "The folder on your drive where files are stored"},
                          {"editFolder", "", "The folder on your drive where files are stored"},
                          {"buttonBrowseDir", "", "Browse for your local folder"},
                          {"checkOverwrite", "Overwrite if file exists",
                           "Automatically overwrites local files with the same name"},
                          {"groupBox_2", "Extended TFTP", ""},
                          {"checkExtensions", "Enable",
                           "When enabled, the TFTP client will attempt to negotiate extended TFTP "
                           "parameters"},
                          {"checkBlocksize", "Block size", blockHelp},
                          {"spinBlocksize", nullptr, blockHelp},
                          {"checkTimeout", "Timeout", timeoutHelp},
                          {"spinTimeout", nullptr, timeoutHelp},
                          {"PushButton85", "&OK", ""},
                          {"PushButton85_2", "&Cancel", ""},
                      });
}

// Tab follows the layout through every widget that takes the focus: the folder and its Browse
// button beside it, the overwrite switch, "Enable" above the block size and time-out, OK and
// Cancel, and round again.
TEST(SettingsForm, TabOrder) {
  SettingsFormOnDialog form;
  auto& [dialog, ui] = form;
  // Disabled widgets are skipped by Tab. All three boxes are checked so that both spin boxes and
  // their check boxes are enabled and take part in the order.
  ui.checkBlocksize->setChecked(true);
  ui.checkTimeout->setChecked(true);
  ui.checkExtensions->setChecked(true);
  dialog.show();
  // Waits until the window is active, not just exposed, since key focus and Tab need the active
  // window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // editFolder appears again at the end, so the eleventh step proves that Tab wraps from Cancel
  // back to the first field.
  const std::vector<const char*> order = {"editFolder",      "buttonBrowseDir", "checkOverwrite",
                                          "checkExtensions", "checkBlocksize",  "spinBlocksize",
                                          "checkTimeout",    "spinTimeout",     "PushButton85",
                                          "PushButton85_2",  "editFolder"};
  ui.editFolder->setFocus();
  std::vector<std::string> visited;
  // Each step records the widget that has the focus, then presses Tab on it. The Tab pressed after
  // the last record goes unchecked.
  for (size_t i = 0; i < order.size(); ++i) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // A spin box hands the focus to its line edit.
    QWidget* owner = qobject_cast<QSpinBox*>(focus->parentWidget()) ? focus->parentWidget() : focus;
    visited.push_back(owner->objectName().toStdString());
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  EXPECT_EQ(visited, names(order));
}

TEST(SettingsForm, EnableGovernsTheCheckBoxesAndTheyTheirSpinBoxes) {
  SettingsFormOnDialog form;
  auto& [dialog, ui] = form;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

  // The space bar toggles a check box as a click on it does.
  QTest::keyClick(ui.checkExtensions, Qt::Key_Space);
  // Enabling the extensions enables both check boxes. The block size spin box stays disabled
  // because its own box is still unchecked.
  EXPECT_TRUE(ui.checkBlocksize->isEnabled());
  EXPECT_TRUE(ui.checkTimeout->isEnabled());
  EXPECT_FALSE(ui.spinBlocksize->isEnabled());
  QTest::keyClick(ui.checkBlocksize, Qt::Key_Space);
  // Checking Block size enables only its own spin box; the time-out spin box stays off.
  EXPECT_TRUE(ui.spinBlocksize->isEnabled());
  EXPECT_FALSE(ui.spinTimeout->isEnabled());

  // Switching the extensions off leaves each spin box as its own check box set it.
  QTest::keyClick(ui.checkExtensions, Qt::Key_Space);
  EXPECT_FALSE(ui.checkBlocksize->isEnabled());
  EXPECT_FALSE(ui.checkTimeout->isEnabled());
  // Disabling a check box does not uncheck it, so its spin box stays enabled.
  EXPECT_TRUE(ui.checkBlocksize->isChecked());
  EXPECT_TRUE(ui.spinBlocksize->isEnabled());
  EXPECT_FALSE(ui.spinTimeout->isEnabled());
}

TEST(SettingsForm, SpinBoxesRefuseWhatLiesOutsideTheirRange) {
  SettingsFormOnDialog form;
  auto& [dialog, ui] = form;
  // Enabled directly, without going through the check boxes, so that the spin boxes take typing.
  ui.spinBlocksize->setEnabled(true);
  ui.spinTimeout->setEnabled(true);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

  struct Case {
    const char* name;
    QSpinBox* box;
    const char* typed;
    int value;  // what the box holds afterwards
  };
  // The box refuses any keystroke that would take its text above the maximum, so only that key is
  // lost. For example, "200000" stops at 20000 when the sixth digit would exceed 100000, and "256"
  // stops at 25. Letters are refused one by one, leaving 128 from "1k2x8".
  const Case typing[] = {
      {"a block size one digit too long", ui.spinBlocksize, "200000", 20000},
      {"a time-out one digit too long", ui.spinTimeout, "300", 30},
      {"letters", ui.spinBlocksize, "1k2x8", 128},
      {"the largest block size", ui.spinBlocksize, "100000", 100000},
      {"a block size just above", ui.spinBlocksize, "100001", 10000},
      {"the largest time-out", ui.spinTimeout, "255", 255},
      {"a time-out just above", ui.spinTimeout, "256", 25},
  };
  for (const Case& c : typing) {
    SCOPED_TRACE(c.name);
    c.box->setFocus();
    // Selecting all first makes the typed digits replace the current value, e.g. the starting 512,
    // instead of being appended to it.
    c.box->selectAll();
    QTest::keyClicks(c.box, c.typed);
    // Return commits the text, so value() and text() are read after the box has interpreted what
    // was typed.
    QTest::keyClick(c.box, Qt::Key_Return);
    EXPECT_EQ(c.box->value(), c.value);
    EXPECT_EQ(c.box->text().toStdString(), std::to_string(c.value));
  }

  // Stepping stops at the maximum.
  ui.spinBlocksize->setValue(99900);
  QTest::keyClick(ui.spinBlocksize, Qt::Key_Up);
  EXPECT_EQ(ui.spinBlocksize->value(), 100000);
  QTest::keyClick(ui.spinBlocksize, Qt::Key_Up);
  EXPECT_EQ(ui.spinBlocksize->value(), 100000);
  // Time-out steps by 1, so from 255 a single Up would go past the maximum and is clamped.
  ui.spinTimeout->setValue(255);
  QTest::keyClick(ui.spinTimeout, Qt::Key_Up);
  EXPECT_EQ(ui.spinTimeout->value(), 255);
}

TEST(SettingsForm, OkAcceptsAndCancelRejects) {
  // Each pass builds a fresh form, so the spies count the signals of one click only.
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    SettingsFormOnDialog form;
    auto& [dialog, ui] = form;
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // PushButton85 is OK and PushButton85_2 is Cancel. Each is connected by the form to accept or
    // reject.
    QTest::mouseClick(ok ? ui.PushButton85 : ui.PushButton85_2, Qt::LeftButton);
    EXPECT_EQ(accepted.count(), ok ? 1 : 0);
    EXPECT_EQ(rejected.count(), ok ? 0 : 1);
    // Accepting and rejecting both hide the dialog.
    EXPECT_FALSE(dialog.isVisible());
  }
}

// Each form lives in its own block, so the first dialog is destroyed before the second is shown.
// The sizes match those checked in the FixedProperties tests.
TEST(Forms, ShowAtTheirSizesWithRoomForEveryText) {
  {
    MainFormOnDialog form;
    grabAndCheckRoom(form.dialog, QSize(498, 323), "form-main.png");
  }
  {
    SettingsFormOnDialog form;
    grabAndCheckRoom(form.dialog, QSize(312, 264), "form-settings.png");
  }
  // After both forms have been shown and grabbed, guitest::qtWarnings() must return no entries.
  EXPECT_EQ(guitest::qtWarnings(), std::vector<QString>{});
}

}  // namespace
