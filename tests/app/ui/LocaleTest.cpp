// Run on a Japanese system (LANG=ja_JP.UTF-8): the platform's pickers speak Japanese, their
// own texts as well as the program's.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include "app/Krdirdlg.h"
#include "tests/app/ModalScript.h"
#include "tests/support/TempDir.h"

namespace {

using Texts = std::vector<std::string>;

// The caption, the folder label and the accept button of the picker that comes up; then it is cancelled.
ModalScript::Step Read(Texts& texts) {
  return [&texts](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    const auto role = d->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open;
    texts = {d->windowTitle().toStdString(), d->findChild<QLabel*>("lookInLabel")->text().toStdString(),
             d->findChild<QDialogButtonBox*>("buttonBox")->button(role)->text().toStdString()};
    d->reject();
  };
}

TEST(JapaneseSystem, FolderPickerAndSaveDialogSpeakJapanese) {
  test_support::TempDir dir;
  Texts folder, save;
  ModalScript script({Read(folder), Read(save)});
  TKrDirectoryDialog picker(nullptr);
  picker.InitialDir = dir.Path.string();
  EXPECT_FALSE(picker.Execute());
  EXPECT_EQ(AskSaveFile(nullptr, {dir.Path.string(), "", "Lists (*.trk)|*.trk", "trk"}, /*mayReplace=*/true), "");
  EXPECT_EQ(folder, (Texts{"ディレクトリの検索", "アドレス:", "選択(&C)"}));  // Find Directory, Look in:, Choose
  EXPECT_EQ(save, (Texts{"名前を付けて保存", "アドレス:", "保存(&S)"}));     // Save As, Look in:, Save
}

}  // namespace
