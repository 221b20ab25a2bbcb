// Run under a Japanese locale (LANG=ja_JP.UTF-8), as on a Japanese user's system: the
// platform's pickers speak Japanese, their own texts as well as the program's.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include "app/Krdirdlg.h"
#include "tests/app/ModalScript.h"
#include "tests/support/TempDir.h"

namespace {

struct TPickerTexts {
  std::string Title, LookIn, Accept;
};

// The texts of the picker that comes up, which is then cancelled.
ModalScript::Step Read(TPickerTexts& texts) {
  return [&texts](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_TRUE(dialog);
    texts.Title = dialog->windowTitle().toStdString();
    texts.LookIn = dialog->findChild<QLabel*>("lookInLabel")->text().toStdString();
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    const auto role = dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open;
    texts.Accept = buttons->button(role)->text().toStdString();
    dialog->reject();
  };
}

TEST(JapaneseSystem, FolderPickerAndSaveDialogSpeakJapanese) {
  test_support::TempDir dir;
  TPickerTexts folder, save;
  {
    ModalScript script({Read(folder), Read(save)});
    TKrDirectoryDialog picker(nullptr);
    picker.InitialDir = dir.Path.string();
    EXPECT_FALSE(picker.Execute());
    EXPECT_EQ(AskSaveFile(nullptr, {dir.Path.string(), "", "Track list files (*.trk)|*.trk", "trk"},
                          /*mayReplace=*/true),
              "");
  }
  EXPECT_EQ(folder.Title, "ディレクトリの検索");  // "Find Directory"
  EXPECT_EQ(folder.LookIn, "アドレス:");
  EXPECT_EQ(folder.Accept, "選択(&C)");
  EXPECT_EQ(save.Title, "名前を付けて保存");  // "Save As"
  EXPECT_EQ(save.Accept, "保存(&S)");
}

}  // namespace
