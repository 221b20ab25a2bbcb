/*
 * Shows the ISO extracter's file tree as folders on the left and the chosen folder's files on the
 * right, and copies files out through TFileCopyJob. The tree is rebuilt each time the dialog shows
 * and cleared on every close, so Rows and the model hold pointers into IsoExtracter.Root only
 * while the dialog is open. Rows lines up, entry for entry, with the list's top-level items.
 * NewJob ties each copy's messages and progress title to this window. Folder carries the output
 * directory from one command to the next.
 */
#include "app/Fileviewerform.h"

#include <QAction>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "app/Foldertreemodel.h"
#include "app/Formkit.h"
#include "app/Forms.h"
#include "app/Global.h"
#include "app/Listtexts.h"
#include "app/Mainform.h"
#include "app/Progressdialog.h"
#include "app/Texts.h"
#include "recovery/Isoextracter.h"
#include "recovery/Outputname.h"

namespace fs = std::filesystem;

TFileViewer::TFileViewer(QWidget* parent) : QDialog(parent), Picker(this) {
  setWindowTitle(Text(txt::kFileViewerCaption));
  setFont(FormFont());
  CreateActions();
  CreateControls();
  resize(1000, 480);
}

void TFileViewer::CreateActions() {
  // Builds one action with its icon and caption, and runs its handler inside Guarded, so an
  // exception becomes a message box.
  const auto action = [this](QAction*& slot, const char* caption, QStyle::StandardPixmap icon, auto handler) {
    slot = new QAction(style()->standardIcon(icon), Text(caption), this);
    connect(slot, &QAction::triggered, this, [this, handler] { Guarded(this, handler); });
  };
  action(FileRead, txt::kFileRead, QStyle::SP_DialogSaveButton, [this] { FileReadExecute(); });
  action(FileReadMulti, txt::kFileReadMulti, QStyle::SP_DialogApplyButton, [this] { FileReadMultiExecute(); });
  action(FileReadAll, txt::kFileReadAll, QStyle::SP_DriveCDIcon, [this] { FileReadAllExecute(); });
  action(FileCheckAll, txt::kCheckAll, QStyle::SP_DialogYesButton, [this] { FileCheckAllExecute(); });
  action(FileUncheckAll, txt::kUncheckAll, QStyle::SP_DialogNoButton, [this] { FileUncheckAllExecute(); });
  action(FileClose, txt::kCloseButton, QStyle::SP_DialogCloseButton, [this] { reject(); });
}

void TFileViewer::CreateControls() {
  auto* menu = new QMenuBar(this);
  QMenu* file = menu->addMenu(Text(txt::kViewerMenuFile));
  file->addActions({FileRead, FileReadMulti, FileReadAll});
  file->addSeparator();
  file->addAction(FileClose);
  QMenu* settings = menu->addMenu(Text(txt::kViewerMenuSettings));
  // The drive settings action belongs to the main window. It is offered only when that window
  // exists.
  if (QnlMainFrm) settings->addAction(QnlMainFrm->SettingsDrive);
  auto* tools = new QToolBar(this);
  tools->addActions({FileRead, FileReadMulti, FileReadAll});
  tools->addSeparator();
  tools->addActions({FileCheckAll, FileUncheckAll});

  FolderModel = new TFolderTreeModel(this);
  FolderModel->RootIcon = style()->standardIcon(QStyle::SP_DriveCDIcon);
  FolderModel->FolderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  DiscTree = new QTreeView(this);
  DiscTree->setHeaderHidden(true);
  DiscTree->setModel(FolderModel);
  FileList = new QTreeWidget(this);
  FileList->setRootIsDecorated(false);
  FileList->setUniformRowHeights(true);
  QStringList headers;
  for (const char* text : txt::kFileColumns) headers << Text(text);
  FileList->setHeaderLabels(headers);
  // Start widths come from the fixed table, one per header. FitColumns only widens them later.
  for (int k = 0; k < headers.size(); ++k) FileList->setColumnWidth(k, txt::kFileColumnWidths[k]);
  auto* split = new QSplitter(this);
  split->addWidget(DiscTree);
  split->addWidget(FileList);
  split->setStretchFactor(1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menu);
  layout->addWidget(tools);
  layout->addWidget(split, 1);
  // The list follows the chosen folder (the tree's current line alone is no choice).
  connect(DiscTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { DiscTreeChange(); });
}

void TFileViewer::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TFileViewer::done(int result) {
  // Clearing before QDialog::done covers every way of closing, including the Close action and
  // Escape through reject.
  FormClose();
  QDialog::done(result);
}

void TFileViewer::FormShow() {
  // The title is reset because copying shows each file's path in it.
  setWindowTitle(Text(txt::kFileViewerCaption));
  BuildTree();
}

void TFileViewer::FormClose() { ClearAll(); }

void TFileViewer::ClearAll() {
  FileList->clear();
  Rows.clear();
  FolderModel->SetRoot(nullptr, {});
}

void TFileViewer::BuildTree() {
  ClearAll();
  // ClearAll first, so nothing refers to a previous tree while the new root is set.
  FolderModel->SetRoot(&IsoExtracter.Root, QString::fromStdString(IsoExtracter.GetVolumeLabel()));
  DiscTree->expand(FolderModel->index(0, 0));  // nothing selected: the user chooses the folder
}

void TFileViewer::DiscTreeChange() {
  const QModelIndexList selected = DiscTree->selectionModel()->selectedIndexes();
  const TExtractedFile* folder = selected.isEmpty() ? nullptr : TFolderTreeModel::NodeOf(selected.front());
  if (!folder) return;
  FileList->clear();
  // Entry i of Rows is list item i. The copy commands rely on this to map a row or check box back
  // to its file.
  Rows = TFileCopyJob::FilesOf(*folder);
  for (const TExtractedFile* file : Rows) {
    auto* item = new QTreeWidgetItem(FileList);
    for (int k = 0; k < FileList->columnCount(); ++k)
      item->setText(k, QString::fromStdString(FileColumnText(*file, k)));
    // Columns 1 to 4 are right-aligned. Every file starts unchecked.
    for (int k = 1; k < 5; ++k) item->setTextAlignment(k, Qt::AlignRight | Qt::AlignVCenter);
    item->setCheckState(0, Qt::Unchecked);
  }
  FitColumns(FileList);
}

void TFileViewer::SetCheckAll(bool checked) {
  for (int i = 0; i < FileList->topLevelItemCount(); ++i)
    FileList->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void TFileViewer::FileCheckAllExecute() { SetCheckAll(true); }
void TFileViewer::FileUncheckAllExecute() { SetCheckAll(false); }

TFileCopyJob TFileViewer::NewJob() {
  TFileCopyJob job(IsoExtracter, *ProgressDlg);
  job.Tell = [this](const std::vector<TFileCopyJob::TFailed>& failed) {
    // The full list goes behind the details button only when the failures number more than
    // kDamagedNamesShown.
    const std::string details = failed.size() > kDamagedNamesShown ? CopyFailureText(failed, SIZE_MAX) : "";
    PlainBox(this, QMessageBox::Critical, QString::fromStdString(CopyFailureText(failed)), QMessageBox::Ok, details);
  };
  job.Copying = [this](const std::string& path) { setWindowTitle(QString::fromStdString(path)); };
  return job;
}

void TFileViewer::FileReadExecute() {
  const int row = SelectedRow(FileList);
  // No selected line gives -1, and the command does nothing.
  if (row < 0 || static_cast<size_t>(row) >= Rows.size()) return;
  const TExtractedFile& entry = *Rows[static_cast<size_t>(row)];
  // The suggested name passes through SafeLeafName. With mayReplace false, an existing file is not
  // offered for overwriting.
  const TFileChoice choice{Folder, (fs::path(Folder) / SafeLeafName(entry.Name)).string(), txt::kAllFilesFilter,
                             ""};
  const std::string path = AskSaveFile(this, choice, /*mayReplace=*/false);
  if (path.empty()) return;
  // The folder the file went to is the one the user will want next time.
  Folder = FolderOf(path);
  TFileCopyJob job = NewJob();
  // Unreadable parts are told only when the copy itself succeeded.
  if (job.CopyFile(entry, path)) TellDamage(this, job.GetDamage());
}

void TFileViewer::FileReadMultiExecute() {
  const QModelIndexList folders = DiscTree->selectionModel()->selectedIndexes();
  // Needs a folder chosen in the tree, since the checked rows belong to it.
  if (folders.isEmpty() || !TFolderTreeModel::NodeOf(folders.front())) return;
  Picker.InitialDir = Folder;
  if (!Picker.Execute()) return;
  Folder = Picker.Directory;
  // The copies run behind the modal progress window, so the list cannot change under them.
  std::vector<const TExtractedFile*> checked;
  for (size_t i = 0; i < Rows.size(); ++i)
    if (FileList->topLevelItem(static_cast<int>(i))->checkState(0) == Qt::Checked) checked.push_back(Rows[i]);
  TFileCopyJob job = NewJob();
  const bool copied = job.CopyFiles(checked, Folder);
  // Restores the caption that the Copying callback replaced.
  setWindowTitle(Text(txt::kFileViewerCaption));
  if (copied) TellDamage(this, job.GetDamage());
}

void TFileViewer::FileReadAllExecute() {
  Picker.InitialDir = Folder;
  if (!Picker.Execute()) return;
  Folder = Picker.Directory;
  // The copy goes on past what fails: what it could copy is told too.
  TFileCopyJob job = NewJob();
  job.CopyTree(IsoExtracter.Root, Folder);
  // Damage is told whatever CopyTree returns, since the copy goes on past failures.
  TellDamage(this, job.GetDamage());
}

bool TFileViewer::ReadDirectory(const TExtractedFile& entry, const std::string& folder) {
  // Uses a fresh job with this window's messages, like the commands above.
  return NewJob().CopyTree(entry, folder);
}
