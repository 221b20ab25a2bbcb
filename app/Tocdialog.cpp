/*
 * Shows the program's track list (CdTracks) as one checkable row per track and lets the user edit
 * a row, save or load the list through the main window, and extract the selected row or every
 * checked row. Both extractions build a TTrackExtractJob in NewJob. NewJob wires the job's
 * callbacks to the main window's rip, volume-read and scan calls and to this dialog's pickers,
 * questions and error boxes. Rows are rebuilt from CdTracks each time the dialog is shown or a
 * list is loaded. FitWidth runs after every refill or edit, so the fixed-size window follows its
 * columns. Check states live only in the tree items, so each refill clears them.
 */
#include "app/Tocdialog.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "app/Fileviewerform.h"
#include "app/Formkit.h"
#include "app/Forms.h"
#include "app/Global.h"
#include "app/Listtexts.h"
#include "app/Mainform.h"
#include "app/Positiondialog.h"
#include "app/Texts.h"
#include "recovery/Isoextracter.h"

namespace {

// Also the least width FitWidth gives the last column, and with the column count it sets the
// list's first minimum width.
constexpr int kColumnWidth = 75;  // each column's width before the texts are fitted

// Formats a message whose one printf argument is the track number; text longer than 255 bytes is
// cut by snprintf.
QString WithTrackNo(const char* format, int trackNo) {
  char text[256];
  std::snprintf(text, sizeof text, format, trackNo);
  return QString::fromUtf8(text);
}

// A track's failure, with the reason its engine gave, if any.
QString TrackFailed(int trackNo, bool audio) {
  return WithReason(WithTrackNo(txt::kMsgTrackFailedN, trackNo),
                    audio ? AudioRipper.GetFailure() : IsoExtracter.GetFailure());
}

// The words of a note on a track: the checked tracks' messages name the track.
QString NoteText(const TTrackExtractJob::TNote& note) {
  using TNotice = TTrackExtractJob::TNotice;
  const int trackNo = note.Track.TrackNo;
  // TNotice::Failed, and any value not named here, leaves the switch for the failure text below.
  switch (note.What) {
    case TNotice::TypeMismatch:
      return note.Checked ? WithTrackNo(txt::kMsgTypeMismatchN, trackNo) : Text(txt::kMsgTypeMismatch);
    case TNotice::NoFileSystem:
      return note.Checked ? WithTrackNo(txt::kMsgNoFileSystemN, trackNo) : Text(txt::kMsgNoFileSystem);
    case TNotice::EmptyTrack:
      return WithTrackNo(txt::kMsgEmptyTrackN, trackNo);
    case TNotice::FolderFailed:
      return WithReason(Text(txt::kMsgFolderFailed) + QString::fromStdString(note.Folder), note.Why);
    case TNotice::Failed:
      break;
  }
  // An audio track's reason comes from AudioRipper, any other track's from IsoExtracter.
  return TrackFailed(trackNo, /*audio=*/TTrackExtractJob::Classify(note.Track) == TTrackExtractJob::TKind::Audio);
}

}  // namespace

TTocDlg::TTocDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      Picker(this) {
  setWindowTitle(Text(txt::kTocDlgCaption));
  setFont(FormFont());
  // Actions come first: CreateControls puts them into the menu and connects the buttons to them.
  CreateActions();
  CreateControls();
}

void TTocDlg::CreateActions() {
  // Every menu and button action is made here, so each handler is started through Guarded with the
  // dialog rather than called directly.
  const auto action = [this](QAction*& slot, const char* caption, auto handler) {
    slot = new QAction(Text(caption), this);
    connect(slot, &QAction::triggered, this, [this, handler] { Guarded(this, handler); });
  };
  action(FileSaveList, txt::kFileSaveList, [this] { FileSaveListExecute(); });
  action(FileLoadList, txt::kFileLoadList, [this] { FileLoadListExecute(); });
  action(CheckAll, txt::kCheckAll, [this] { CheckAllExecute(); });
  action(UncheckAll, txt::kUncheckAll, [this] { UncheckAllExecute(); });
  action(ExtractSingle, txt::kExtractSingle, [this] { ExtractSingleExecute(); });
  action(ExtractMulti, txt::kExtractMulti, [this] { ExtractMultiExecute(); });
  CheckAll->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
  UncheckAll->setIcon(style()->standardIcon(QStyle::SP_DialogNoButton));
}

void TTocDlg::CreateControls() {
  auto* menu = new QMenuBar(this);
  QMenu* file = menu->addMenu(Text(txt::kMenuFile));
  file->addActions({FileSaveList, FileLoadList});
  QMenu* settings = menu->addMenu(Text(txt::kMenuSettings));
  // Without a main window the Settings menu stays empty.
  if (QnlMainFrm)
    settings->addActions({QnlMainFrm->SettingsDrive, QnlMainFrm->SettingsFilesystem, QnlMainFrm->SettingsPlugin});

  TrackList = new QTreeWidget(this);
  TrackList->setFont(FixedFont());
  TrackList->setRootIsDecorated(false);
  TrackList->setUniformRowHeights(true);
  TrackList->setExpandsOnDoubleClick(false);
  QStringList headers;
  for (const char* text : txt::kTrackColumns) headers << Text(text);
  TrackList->setHeaderLabels(headers);
  TrackList->header()->setFont(FormFont());
  for (int k = 0; k < headers.size(); ++k) TrackList->setColumnWidth(k, kColumnWidth);
  // FitWidth later replaces this minimum width; the height of 220 stays.
  TrackList->setMinimumSize(headers.size() * kColumnWidth + 24, 220);
  connect(TrackList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // indexOfTopLevelItem gives -1 for an item that is not a row, and EditTrack ignores that.
    Guarded(this, [&] { EditTrack(TrackList->indexOfTopLevelItem(item)); });
  });

  const auto glyph = [this](QAction* action) {
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
  };
  auto* checks = new QHBoxLayout;
  checks->addWidget(glyph(CheckAll));
  checks->addWidget(glyph(UncheckAll));
  checks->addStretch();
  ExtractSingleBtn = new QPushButton(Text(txt::kExtractSingle), this);
  ExtractMultiBtn = new QPushButton(Text(txt::kExtractMulti), this);
  CloseBtn = new QPushButton(Text(txt::kTocCloseButton), this);
  // The buttons trigger the actions, so a click takes the same guarded path as the action.
  connect(ExtractSingleBtn, &QPushButton::clicked, ExtractSingle, &QAction::trigger);
  connect(ExtractMultiBtn, &QPushButton::clicked, ExtractMulti, &QAction::trigger);
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ExtractSingleBtn);
  buttons->addWidget(ExtractMultiBtn);
  buttons->addStretch();
  buttons->addWidget(CloseBtn);
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menu);
  layout->addLayout(checks);
  layout->addWidget(TrackList);
  layout->addLayout(buttons);
  // With a fixed size the window follows the layout's size hint, so a wider list minimum in
  // FitWidth widens the dialog.
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed border, as wide as the columns
}

void TTocDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Refilling on every show picks up changes made to CdTracks while the dialog was hidden.
  FormShow();
}

void TTocDlg::FormShow() {
  TrackList->clear();
  for (size_t i = 0; i < CdTracks.size(); ++i) {
    // The item must exist before ShowRow, which looks it up by index; every row starts unchecked.
    auto* item = new QTreeWidgetItem(TrackList);
    item->setCheckState(0, Qt::Unchecked);
    ShowRow(static_cast<int>(i));
  }
  FitWidth();
}

void TTocDlg::FitWidth() {
  FitColumns(TrackList);
  // The last column stretches to the list's edge: its own width, not the stretched one, is
  // what the list needs, or each fit would widen the window by the stretch.
  const QAbstractItemView* view = TrackList;
  const int last = TrackList->columnCount() - 1;
  // Example: three columns fitted to 80 and 90, last column's hints 60 and 50: width = max(75, 60,
  // 50) = 75, plus 170, then frames and scroll bar.
  int width = std::max({kColumnWidth, view->sizeHintForColumn(last), TrackList->header()->sectionSizeHint(last)});
  for (int k = 0; k < last; ++k) width += TrackList->columnWidth(k);
  TrackList->setMinimumWidth(width + 2 * TrackList->frameWidth() + TrackList->verticalScrollBar()->sizeHint().width());
}

void TTocDlg::ShowRow(int index) {
  QTreeWidgetItem* item = TrackList->topLevelItem(index);
  // A row without an item or without a track is left as it is.
  if (!item || static_cast<size_t>(index) >= CdTracks.size()) return;
  for (int k = 0; k < TrackList->columnCount(); ++k)
    item->setText(k, QString::fromStdString(TrackColumnText(CdTracks[static_cast<size_t>(index)], k)));
}

void TTocDlg::SetCheckAll(bool checked) {
  for (int i = 0; i < TrackList->topLevelItemCount(); ++i)
    TrackList->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void TTocDlg::CheckAllExecute() { SetCheckAll(true); }
void TTocDlg::UncheckAllExecute() { SetCheckAll(false); }

void TTocDlg::EditTrack(int index) {
  // Out-of-range rows and a missing TrackDlg do nothing; the row is redrawn only when the edit is
  // accepted.
  if (index < 0 || static_cast<size_t>(index) >= CdTracks.size() || !TrackDlg) return;
  TrackDlg->LoadTrack(index);
  if (TrackDlg->exec() != QDialog::Accepted) return;
  ShowRow(index);
  FitWidth();
}

void TTocDlg::Error(const QString& text) {
  QApplication::beep();
  QMessageBox::critical(this, QString(), text);
}

// No volume read, or one that lacks what `lacking` says: scan instead?
bool TTocDlg::AskScan(const TIsoExtracter::TDamage* lacking) {
  // With no damage given, the plain no-volume question; otherwise the damage text, the question,
  // and the damage details in the box.
  const QString text = lacking ? QString::fromStdString(DamageText(*lacking) + "\n" + txt::kMsgScanDamaged)
                               : Text(txt::kMsgNoVolume);
  return PlainBox(this, QMessageBox::Critical, text, QMessageBox::Yes | QMessageBox::No,
                  lacking ? DamageDetails(*lacking) : std::string()) == QMessageBox::Yes;
}

void TTocDlg::FileSaveListExecute() {
  const std::string file = AskSaveFile(this, {TrackDir, "", txt::kTrackListFilterDlg, txt::kTrackListExtension},
                                       /*mayReplace=*/true);
  if (file.empty()) return;
  // The folder is remembered even when the save then fails.
  TrackDir = FolderOf(file);
  // A list corrected by hand would otherwise be lost without a word.
  if (!QnlMainFrm->SaveTrackList(file)) Error(Text(txt::kMsgSaveListFailed));
}

void TTocDlg::FileLoadListExecute() {
  const std::string file = AskOpenFile(this, {TrackDir, "", txt::kTrackListFilterDlg, txt::kTrackListExtension});
  if (file.empty()) return;
  TrackDir = FolderOf(file);
  TrackList->clear();
  // The rows are refilled from CdTracks whether or not the load worked, so the list shows what the
  // main window left in it.
  const bool loaded = QnlMainFrm->LoadTrackList(file);
  FormShow();
  if (!loaded) Error(Text(txt::kMsgLoadListFailed));
}

void TTocDlg::ShowViewer(std::string& folder) {
  // The folder goes in and the viewer's final folder comes back out through the same reference.
  FileViewer->Folder = folder;
  FileViewer->exec();
  folder = FileViewer->Folder;
}

TTrackExtractJob TTocDlg::NewJob() {
  TTrackExtractJob job(CdTracks, IsoExtracter);
  // Rip and Scan report the main window's last outcome after the call.
  job.Rip = [](size_t track, const std::string& wav) {
    QnlMainFrm->RipAudioTrack(track, wav);
    return QnlMainFrm->GetLastOutcome();
  };
  job.ReadVolume = [](size_t track) { return QnlMainFrm->ReadFileSystem(track); };
  job.Scan = [](size_t track, const std::string& folder) {
    QnlMainFrm->ExtractFiles(track, folder);
    return QnlMainFrm->GetLastOutcome();
  };
  job.ChooseWave = [this] {
    const std::string wav = AskSaveFile(this, {CddaDir, "", txt::kWaveFilter, txt::kWaveExtension},
                                        /*mayReplace=*/false);
    // An empty name means the user cancelled; CddaDir then stays, and the job gets the empty name.
    if (!wav.empty()) CddaDir = FolderOf(wav);
    return wav;
  };
  job.ChooseFolder = [this](const std::string& initialDir) {
    Picker.InitialDir = initialDir;
    // Cancelling gives an empty folder.
    return Picker.Execute() ? Picker.Directory : std::string();
  };
  job.AskScan = [this](const TIsoExtracter::TDamage* lacking) { return AskScan(lacking); };
  job.ShowTree = [this](std::string& folder) { ShowViewer(folder); };
  job.Tell = [this](const TTrackExtractJob::TNote& note) { Error(NoteText(note)); };
  job.TellDamage = [this](const TIsoExtracter::TDamage& damage) { TellDamage(this, damage); };
  // These settings are copied now, so a job keeps the values it was made with.
  job.ReadPvd = ReadPvd;
  job.ListOnly = ListOnly;
  job.ExtractFolder = FileExtractDir;
  return job;
}

void TTocDlg::ExtractSingleExecute() {
  const int index = SelectedRow(TrackList);
  // Nothing happens without a selected row.
  if (index < 0) return;
  TTrackExtractJob job = NewJob();
  job.ExtractSelected(static_cast<size_t>(index));
  // The job's final folder is kept as the start for the next single extraction.
  FileExtractDir = job.ExtractFolder;
}

void TTocDlg::ExtractMultiExecute() {
  Picker.InitialDir = MultiDir;
  // The target folder is asked first; cancelling stops before any track is looked at.
  if (!Picker.Execute()) return;
  MultiDir = Picker.Directory;
  std::vector<size_t> checked;
  // Checked rows are collected in row order; an empty list is still handed to the job.
  for (int i = 0; i < TrackList->topLevelItemCount(); ++i)
    if (TrackList->topLevelItem(i)->checkState(0) == Qt::Checked) checked.push_back(static_cast<size_t>(i));
  NewJob().ExtractChecked(checked, MultiDir);
}
