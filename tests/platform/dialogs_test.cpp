/*
 * Checks the platform dialog layer through ScriptedDialogs, which stands in for the real dialogs
 * behind dialogs(), and also covers the text shown for errors and the guarded handler wrapper. A
 * ScriptedDialogs made in a test answers the calls made through dialogs(), takes queued answers
 * and file choices in order, and records each call and each question it had no answer for. File
 * choices also move the process's current folder, so a test that makes one restores the folder
 * itself.
 */
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/errors.h"
#include "platform/preview_file_dialog.h"
#include "platform/scripted_dialogs.h"

namespace vandrel::platform {
namespace {

// A full stop is added when the last character sorts after '.': 'd', 'p' and '?' get one, while
// '.', '!' and '-' do not. An empty text stays empty.
TEST(ErrorDisplay, AppendsAFullStopAfterCharactersSortingAfterIt) {
  EXPECT_EQ(errorDisplayText(QStringLiteral("Bitmap image is not valid")),
            QStringLiteral("Bitmap image is not valid."));
  EXPECT_EQ(errorDisplayText(QStringLiteral("Cannot open file /x/b1.bmp")),
            QStringLiteral("Cannot open file /x/b1.bmp."));
  EXPECT_EQ(errorDisplayText(QStringLiteral("Done.")), QStringLiteral("Done."));
  EXPECT_EQ(errorDisplayText(QStringLiteral("Why?")), QStringLiteral("Why?."));
  EXPECT_EQ(errorDisplayText(QStringLiteral("Stop!")), QStringLiteral("Stop!"));
  EXPECT_EQ(errorDisplayText(QStringLiteral("a-")), QStringLiteral("a-"));
  EXPECT_EQ(errorDisplayText(QString()), QString());
}

TEST(Guarded, ShowsWhatLeavesAHandlerAndGoesOn) {
  ScriptedDialogs script;
  setApplicationTitle(QStringLiteral("Vandrel - test"));
  bool after = false;
  // The exception is shown as an error box captioned with the application title, and the next
  // guarded call still runs.
  guarded([] { throw EReadError(); });
  guarded([&after] { after = true; });
  ASSERT_EQ(script.calls().size(), 1);
  EXPECT_EQ(script.calls()[0].kind, ScriptedDialogs::Kind::ErrorBox);
  EXPECT_EQ(script.calls()[0].text, QStringLiteral("Stream read error."));
  EXPECT_EQ(script.calls()[0].caption, QStringLiteral("Vandrel - test"));
  EXPECT_TRUE(after);
}

TEST(ScriptedDialogs, AnswersInOrderAndNotesWhatItCouldNotAnswer) {
  ScriptedDialogs script;
  script.answer(Answer::No);
  EXPECT_EQ(dialogs().confirm(QStringLiteral("q")), Answer::No);
  // Only one answer was queued, so this second question gets Closed and its text is noted as
  // unexpected.
  EXPECT_EQ(dialogs().yesNoBox(nullptr, QStringLiteral("again?"), QStringLiteral("c")),
            Answer::Closed);
  EXPECT_EQ(script.unexpected(), QStringList{"again?"});
}

TEST(ScriptedDialogs, FileChoicesMoveTheCurrentFolder) {
  const QString before = QDir::currentPath();
  QTemporaryDir dir;
  ScriptedDialogs script;
  // The folder sub is made after the choice is queued but before the dialog call. The path
  // resolves to dir/CombinedRGB.bmp with the default extension added, and that folder becomes
  // current.
  script.choose(dir.path() + QStringLiteral("/sub/../CombinedRGB"));
  QDir(dir.path()).mkdir(QStringLiteral("sub"));
  const QString chosen =
      dialogs().saveFile(nullptr, QStringLiteral("Save Bitmap"), QStringLiteral("Bitmaps|*.bmp"),
                         QStringLiteral("bmp"), QStringLiteral("x.bmp"));
  EXPECT_EQ(chosen, QDir(dir.path()).absoluteFilePath(QStringLiteral("CombinedRGB.bmp")));
  EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).absolutePath());
  script.choose(QString());
  EXPECT_EQ(dialogs().openPicture(nullptr, QStringLiteral("All|*.bmp")), QString());
  EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).absolutePath());
  QDir::setCurrent(before);
}

TEST(FileDialogFilters, BecomeQtNameFilters) {
  // Each label|patterns pair becomes the label followed by its patterns in parentheses, with
  // semicolons turned to spaces, even when the label already lists them.
  EXPECT_EQ(nameFiltersOf(QStringLiteral("All (*.jpg;*.bmp)|*.jpg;*.bmp|Bitmaps (*.bmp)|*.bmp")),
            (QStringList{"All (*.jpg;*.bmp) (*.jpg *.bmp)", "Bitmaps (*.bmp) (*.bmp)"}));
  EXPECT_EQ(nameFiltersOf(QStringLiteral("Bitmaps|*.bmp")), QStringList{"Bitmaps (*.bmp)"});
}

}  // namespace
}  // namespace vandrel::platform
