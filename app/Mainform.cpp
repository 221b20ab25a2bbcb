/*
 * The main window. Its constructor builds the actions, menus and controls, sets the defaults,
 * fills the drive box and then loads the saved settings, in that order. Each menu and button
 * handler runs through Guarded. Work on a disc first binds the shared engines to the drive chosen
 * in the box through SelectDrive. It then copies the option globals into the engine and runs it,
 * mostly under ProgressDlg, keeping the result in LastOutcome. The box's row index is passed on as
 * the drive index, so its rows must stay in drive order. Closing the window saves the settings.
 */
#include "app/Mainform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "app/AboutDialog.h"
#include "app/Analogform.h"
#include "app/Drivesettingdialog.h"
#include "app/Formkit.h"
#include "app/Forms.h"
#include "app/Global.h"
#include "app/Krdirdlg.h"
#include "app/Isosettingdialog.h"
#include "app/Listtexts.h"
#include "app/Pluginsettingdialog.h"
#include "app/Progressdialog.h"
#include "app/Texts.h"
#include "app/Tocdialog.h"
#include "app/Tocsettingdialog.h"
#include "app/Tracklistfile.h"

namespace fs = std::filesystem;

namespace {

template <typename Dialog>
void ShowModal(Dialog* dialog) {
  // A dialog not yet created is skipped.
  if (dialog) dialog->exec();
}

}  // namespace

TQnlMainFrm::TQnlMainFrm(QWidget* parent)
    : QMainWindow(parent), Locations{GetSettingsFolder(), GetProgramFolder()} {
  setWindowTitle(Text(txt::kMainCaption));
  setFont(FormFont());
  CreateActions();
  CreateMenus();
  CreateControls();
  // Defaults come before LoadSettings so that saved values land on top of them. The drive box is
  // filled first because loading reads its count and may pick its row.
  SetDefaultSettings();
  FillDriveList();
  LoadSettings();
  const fs::path help = Locations.ProgramFolder / txt::kHelpFile;
  std::error_code ec;
  // Without a help file HelpFile stays empty, and both help commands do nothing.
  HelpFile = fs::is_regular_file(help, ec) ? help.string() : std::string();
  ToolAnalog->setEnabled(false);
  // Replaceable chooser of the list file; by default it opens the file picker.
  ChooseTrackListToLoad = [this](const std::string& dir) { return AskTrackListFile(dir); };
}

void TQnlMainFrm::CreateActions() {
  const auto action = [this](QAction*& slot, const char* caption, auto handler) {
    slot = new QAction(Text(caption), this);
    // Each handler runs inside Guarded with this window; the captured handler is copied into the
    // connection.
    connect(slot, &QAction::triggered, this, [this, handler] { Guarded(this, handler); });
  };
  action(FileLoadList, txt::kFileLoadList, [this] { FileLoadListExecute(); });
  action(FileExit, txt::kFileExit, [this] { close(); });
  action(SettingsDrive, txt::kSettingsDrive, [] { ShowModal(DrvSettingDlg); });
  action(SettingsToc, txt::kSettingsToc, [] { ShowModal(TocSettingDlg); });
  action(SettingsFilesystem, txt::kSettingsFilesystem, [] { ShowModal(IsoSettingDlg); });
  action(SettingsPlugin, txt::kSettingsPlugin, [] { ShowModal(PluginSettingDlg); });
  action(ToolViewer, txt::kToolViewer, [] {});
  action(ToolAnalog, txt::kToolAnalog, [] {
    // Shown rather than exec'd: the window blocks the others, yet the handler returns at once.
    AnalogFrm->setWindowModality(Qt::ApplicationModal);
    AnalogFrm->show();
  });
  action(ToolDamyToc, txt::kToolDamyToc, [] {});
  action(ToolQuickErase, txt::kToolQuickErase, [] {});
  action(ToolPrepare, txt::kToolPrepare, [this] { ToolPrepareExecute(); });
  action(HelpContents, txt::kHelpContents, [this] { HelpExecute(); });
  action(HelpKeyword, txt::kHelpKeyword, [this] { HelpExecute(); });
  action(HelpAbout, txt::kHelpAbout, [] { ShowModal(AboutBox); });
  // Tools that have no handler are shown disabled.
  for (QAction* idle : {ToolViewer, ToolDamyToc, ToolQuickErase}) idle->setEnabled(false);
}

void TQnlMainFrm::CreateMenus() {
  QMenu* file = menuBar()->addMenu(Text(txt::kMenuFile));
  file->addActions({FileLoadList, FileExit});
  QMenu* settings = menuBar()->addMenu(Text(txt::kMenuSettings));
  settings->addActions({SettingsDrive, SettingsToc, SettingsFilesystem, SettingsPlugin});
  QMenu* tool = menuBar()->addMenu(Text(txt::kMenuTool));
  tool->addActions({ToolViewer, ToolAnalog, ToolDamyToc, ToolQuickErase, ToolPrepare});
  QMenu* help = menuBar()->addMenu(Text(txt::kMenuHelp));
  help->addActions({HelpContents, HelpKeyword, HelpAbout});
}

void TQnlMainFrm::CreateControls() {
  auto* central = new QWidget(this);
  DrvCmb = new QComboBox(central);
  DrvCmb->setEditable(false);
  DrvCmb->setFont(FixedFont());
  DrvCmb->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  Button1 = new QPushButton(Text(txt::kStartButton), central);
  Button1->setDefault(true);
  CheckBox1 = new QCheckBox(Text(txt::kWizardCheck), central);
  CheckBox1->setEnabled(false);
  auto* row = new QHBoxLayout;
  row->addWidget(DrvCmb, 1);
  row->addWidget(Button1);
  auto* layout = new QVBoxLayout(central);
  layout->addLayout(row);
  layout->addWidget(CheckBox1);
  layout->addStretch();
  setCentralWidget(central);
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded(this, [this] { Button1Click(); }); });
  // A single border: the client area keeps its size (wider only where a drive's line needs it).
  central->setMinimumSize(399, 101);
  // The window takes its layout's size and cannot be resized by the user.
  QMainWindow::layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TQnlMainFrm::FillDriveList() {
  DrvCmb->clear();
  const uint32_t count = CdRoms.Enumerate(4, false);
  for (uint32_t i = 0; i < count; ++i) {
    const TKrCdRom* drive = CdRoms.GetCdRom(i);
    // Stopping at the first missing drive keeps each row at the index of its drive, which
    // SelectDrive receives as the box's current index.
    if (drive == nullptr) break;
    DrvCmb->addItem(QString::fromStdString(DriveLineText(*drive, CdRoms.IsAspiAvailable(i))));
  }
  // With no drives the current index stays -1, which SelectDrive refuses.
  if (DrvCmb->count() > 0) DrvCmb->setCurrentIndex(0);
}

void TQnlMainFrm::LoadSettings() {
  const int32_t selection = LoadSettingsFiles(Locations, DrvCmb->count());
  // A negative selection keeps the row chosen above.
  if (selection >= 0) DrvCmb->setCurrentIndex(selection);
}

void TQnlMainFrm::SaveSettings() { SaveSettingsFiles(Locations, DrvCmb->currentIndex()); }

void TQnlMainFrm::closeEvent(QCloseEvent* event) {
  // Every close, the File Exit command included, saves the settings first.
  SaveSettings();
  QMainWindow::closeEvent(event);
}

bool TQnlMainFrm::UseSelectedDrive() {
  // Without a drive the engines would run on a drive never assigned to them.
  if (SelectDrive(DrvCmb->currentIndex())) return true;
  QApplication::beep();
  return false;
}

// The global function of the same name does the work.
bool TQnlMainFrm::SaveTrackList(const std::string& fileName) { return ::SaveTrackList(fileName); }

bool TQnlMainFrm::LoadTrackList(const std::string& fileName) {
  // The disc end is read from the drive of the drive box, wherever another window (the
  // speed detection) left the shared drive utility.
  const TOverrideCursor busy(Qt::WaitCursor);
  return ::LoadTrackList(fileName, /*driveSelected=*/SelectDrive(DrvCmb->currentIndex()));
}

bool TQnlMainFrm::RipAudioTrack(size_t trackIndex, const std::string& wavFileName) {
  // Failed is set first, so an early return never leaves the previous run's outcome behind.
  LastOutcome = woFailed;
  if (!UseSelectedDrive() || trackIndex >= CdTracks.size()) return false;
  // The flag is passed on as 1 or 0.
  AudioRipper.DeEmph = DeEmph ? 1 : 0;
  AudioRipper.Volume = Volume;
  AudioRipper.FileName = wavFileName;
  AudioRipper.SetProgressView(ProgressDlg);
  // The engine runs through ProgressDlg->Run, whose outcome is kept in LastOutcome; only woDone
  // counts as success.
  LastOutcome = ProgressDlg->Run([trackIndex] { return AudioRipper.StartRip(CdTracks[trackIndex]); });
  return LastOutcome == woDone;
}

bool TQnlMainFrm::ReadFileSystem(size_t trackIndex) {
  if (!UseSelectedDrive() || trackIndex >= CdTracks.size()) return false;
  IsoExtracter.ReadSvd = ReadSvd;
  IsoExtracter.ReadTable = ReadTable;
  IsoExtracter.LittleEndian = LittleEndian;
  IsoExtracter.SetProgressView(ProgressDlg);
  const TOverrideCursor busy(Qt::WaitCursor);
  // Called directly rather than through ProgressDlg->Run, under a wait cursor until it returns.
  return IsoExtracter.ReadVolume(CdTracks[trackIndex]);
}

bool TQnlMainFrm::ExtractFiles(size_t trackIndex, const std::string& folder) {
  LastOutcome = woFailed;
  if (!UseSelectedDrive() || trackIndex >= CdTracks.size()) return false;
  TIsoExtracter& e = IsoExtracter;
  e.LittleEndian = LittleEndian, e.ListOnly = ListOnly, e.DetectDir = DetectDir;
  e.DetectDirInReading = DetectDirInReading, e.UsePlugin = UsePlugin, e.UsePluginInReading = UsePluginInReading;
  e.TailZeroMode = TailZeroMode, e.TailZeroVal = TailZeroVal, e.DivAtErr = DivAtErr, e.DelTailZero = DelTailZero;
  // Every extraction option is copied from the globals before each run, so settings changed since
  // the last run take effect.
  e.Folder = folder;
  e.SetProgressView(ProgressDlg);
  LastOutcome = ProgressDlg->Run([trackIndex] { return IsoExtracter.ExtractFiles(CdTracks[trackIndex]); });
  return LastOutcome == woDone;
}

void TQnlMainFrm::Button1Click() {
  if (!UseSelectedDrive()) return;
  // NoDialog skips the TOC settings; cancelling them ends the search before it starts.
  if (!NoDialog && TocSettingDlg->exec() != QDialog::Accepted) return;
  // Read after the dialog has closed, so the options are the values it leaves.
  TocDetector.Options = TTocOptions{Manual, Leadout, FastSearch, LastAddress, MaxLeadout};
  TocDetector.SetProgressView(ProgressDlg);
  // The cursor is reset when the lambda returns, before any message box or the TOC dialog opens.
  const uint32_t found = [] {
    const TOverrideCursor busy(Qt::WaitCursor);  // the TOC and its tracks' first sectors
    return TocDetector.Detect();
  }();
  // The list alone would show a disc without the tracks the failed search was to find.
  if (TocDetector.GetFailure() != fcNone) {
    QApplication::beep();
    QMessageBox::warning(this, Text(txt::kMainCaption),
                         WithReason(Text(txt::kMsgSearchFailed), TocDetector.GetFailure()));
  }
  // The TOC dialog opens whenever tracks were found, after the warning if the search also failed.
  if (found != 0) TocDlg->exec();
}

void TQnlMainFrm::FileLoadListExecute() {
  SelectDrive(DrvCmb->currentIndex());  // a list can be loaded, looked at and saved without a drive
  const std::string file = ChooseTrackListToLoad(TrackDir);
  if (file.empty()) return;
  // The folder is remembered even when the file then fails to load.
  TrackDir = fs::path(file).parent_path().string();
  // The list is cleared before the file is read: a file that cannot be read must say so.
  if (!LoadTrackList(file)) {
    QApplication::beep();
    QMessageBox::critical(this, Text(txt::kMainCaption), Text(txt::kTrackListLoadError));
  }
  // The list opens whenever it holds tracks afterwards, whether or not the load reported a
  // failure.
  if (!CdTracks.empty()) TocDlg->exec();
}

std::string TQnlMainFrm::AskTrackListFile(const std::string& initialDir) {
  return AskOpenFile(this, {initialDir, "", txt::kTrackListFilterMain, txt::kTrackListExtension});
}

void TQnlMainFrm::ToolPrepareExecute() {
  if (!UseSelectedDrive()) return;
  const TOverrideCursor busy(Qt::WaitCursor);
  DriveUtility.SpinUp(0);
}

void TQnlMainFrm::HelpExecute() {
  // The path was checked in the constructor; the file opens with the system's handler for it.
  if (!HelpFile.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(HelpFile)));
}
