/*
 * Edits per-drive read settings on one tab per drive in CdRoms, with four pages of controls that
 * show a single drive at a time. FormShow copies the committed DriveSettings into WorkSettings
 * each time the dialog shows, so Cancel drops every edit since. A tab change first stores the
 * controls into the copy of the tab last shown (ShownTab), then loads the new tab's copy. Apply
 * and OK store the shown tab and then copy all working copies back. Detected read speeds live per
 * drive in ReadSpeedLists and feed the speed combo.
 */
#include "app/Drivesettingdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "app/Formkit.h"
#include "app/Forms.h"
#include "app/Global.h"
#include "app/Texts.h"

namespace {

// A number box with its unit label behind it.
QHBoxLayout* WithUnit(QSpinBox* spin, QLabel* unit) {
  // The stretch behind the box and its unit keeps them at their natural width at the left of the
  // row.
  auto* row = new QHBoxLayout;
  row->addWidget(spin);
  if (unit) row->addWidget(unit);
  row->addStretch();
  return row;
}

// A spin box shows what a 16-bit up-down would: the low 16 bits, signed.
int Low16(uint32_t value) { return static_cast<int16_t>(value & 0xFFFF); }
// Sign-extends the spin value, so -1 is stored as 0xFFFFFFFF; Low16 of that shows -1 again.
uint32_t FromSpin(const QSpinBox* spin) { return static_cast<uint32_t>(static_cast<int32_t>(spin->value())); }

void SetCombo(QComboBox* combo, uint32_t index) {
  // An index past the items selects nothing. For example, 5 in a combo of 3 items shows an empty
  // combo.
  combo->setCurrentIndex(index < static_cast<uint32_t>(combo->count()) ? static_cast<int>(index) : -1);
}
// No selection (-1) reads as item 0, so an out-of-range value loaded by SetCombo is stored back as
// 0.
uint32_t FromCombo(const QComboBox* combo) { return static_cast<uint32_t>(std::max(combo->currentIndex(), 0)); }

// A number box for a field of the settings record, with the field's range.
QSpinBox* NewSpinFor(QWidget* parent, TSettingField field) {
  // The box's limits come from the field's TSettingRange, cast to int.
  const TSettingRange& range = RangeOf(field);
  return NewSpin(parent, static_cast<int>(range.Low), static_cast<int>(range.High));
}

}  // namespace

TDrvSettingDlg::TDrvSettingDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Text(txt::kDrvSettingCaption));
  setFont(FormFont());
  // Each drive gets one tab, added below in CdRoms order, so a tab index is also the drive's index
  // into CdRoms, WorkSettings and ReadSpeedLists.
  DrvTab = new QTabBar(this);
  DrvTab->setExpanding(false);
  Pages = new QTabWidget(this);
  Pages->addTab(CreateGeneralPage(), Text(txt::kDrvPages[0]));
  Pages->addTab(CreateDataPage(), Text(txt::kDrvPages[1]));
  Pages->addTab(CreateAudioPage(), Text(txt::kDrvPages[2]));
  Pages->addTab(CreateErrorPage(), Text(txt::kDrvPages[3]));
  OkBtn = new QPushButton(Text(txt::kOkButton), this);
  ApplyBtn = new QPushButton(Text(txt::kApplyButton), this);
  CancelBtn = new QPushButton(Text(txt::kCancelButton), this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(DrvTab);
  layout->addWidget(CreateInformation());
  layout->addWidget(Pages);
  layout->addLayout(ButtonRow({OkBtn, ApplyBtn, CancelBtn}));
  // The dialog takes the size its contents ask for, and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  ConnectControls();

  // The drive list is settled before the windows are made and never changes afterwards.
  for (uint32_t i = 0; i < CdRoms.GetCount(); ++i) {
    const TKrCdRom* drive = CdRoms.GetCdRom(i);
    // A null drive ends the list, so a tab is never made past it.
    if (drive == nullptr) break;
    DrvTab->addTab(QString::fromStdString(drive->GetDriveName()));
  }
  if (DrvTab->count() > 0) DrvTab->setCurrentIndex(0);
}

QWidget* TDrvSettingDlg::CreateInformation() {
  auto* group = new QGroupBox(Text(txt::kInfoGroup), this);
  VendorLbl = new QLabel(group);
  ProductLbl = new QLabel(group);
  RevLbl = new QLabel(group);
  AspiLbl = new QLabel(group);
  SptiCk = new QCheckBox(Text(txt::kSptiCheck), group);
  CapBtn = new QPushButton(Text(txt::kCapabilities), group);
  auto* grid = new QGridLayout(group);
  // Each caption pairs by position with the value label in `values`, one grid row per pair.
  const char* captions[] = {txt::kVendorLabel, txt::kProductLabel, txt::kRevLabel, txt::kAspiIdLabel};
  QLabel* values[] = {VendorLbl, ProductLbl, RevLbl, AspiLbl};
  for (int i = 0; i < 4; ++i) {
    grid->addWidget(new QLabel(Text(captions[i]), group), i, 0);
    grid->addWidget(values[i], i, 1);
  }
  // The SPTI box spans the caption and value columns, with the capabilities button in the third
  // column.
  grid->addWidget(SptiCk, 4, 0, 1, 2);
  grid->addWidget(CapBtn, 4, 2);
  grid->setColumnStretch(1, 1);
  return group;
}

QWidget* TDrvSettingDlg::CreateGeneralPage() {
  auto* page = new QWidget(this);
  BcdCk = new QCheckBox(Text(txt::kBcdCheck), page);
  SubQCmdCmb = NewCombo(page, txt::kSubQCmds);
  SpeedCk = new QCheckBox(Text(txt::kSpeedCheck), page);
  SpeedCmb = new QComboBox(page);
  // A placeholder item. FillSpeedCombo clears it once a settings tab is loaded.
  SpeedCmb->addItem(Text(txt::kSpeedNone));
  // Reserves width for the longest speed text, so the row does not jump when the list changes.
  SpeedCmb->setMinimumContentsLength(16);
  SpdBtn = new QPushButton(Text(txt::kSpeedDetect), page);
  IntervalEdit = NewSpinFor(page, &TDriveSetting::Interval);
  auto* speed = new QHBoxLayout;
  speed->addWidget(SpeedCmb);
  speed->addWidget(SpdBtn);
  auto* form = new QFormLayout(page);
  form->addRow(BcdCk);
  form->addRow(Text(txt::kSubQCmdLabel), SubQCmdCmb);
  form->addRow(SpeedCk, speed);
  form->addRow(Text(txt::kIntervalLabel), WithUnit(IntervalEdit, new QLabel(Text(txt::kMsec), page)));
  return page;
}

QWidget* TDrvSettingDlg::CreateDataPage() {
  auto* page = new QWidget(this);
  ReadCmdCmb = NewCombo(page, txt::kDataReadCmds);
  DataReadAtOnceEdit = NewSpinFor(page, &TDriveSetting::DataReadAtOnce);
  ExtCmdCmb = NewCombo(page, txt::kDataReadCmds);
  // Edit1 holds ExtReadAtOnce, the frame count for the extended read command.
  Edit1 = NewSpinFor(page, &TDriveSetting::ExtReadAtOnce);
  ReadAsAudioCk = new QCheckBox(Text(txt::kReadAsAudioCheck), page);
  auto* form = new QFormLayout(page);
  form->addRow(Text(txt::kReadCmdLabel), ReadCmdCmb);
  form->addRow(Text(txt::kFramesLabel), WithUnit(DataReadAtOnceEdit, nullptr));
  form->addRow(Text(txt::kExtCmdLabel), ExtCmdCmb);
  form->addRow(Text(txt::kFramesLabel), WithUnit(Edit1, nullptr));
  form->addRow(ReadAsAudioCk);
  return page;
}

QWidget* TDrvSettingDlg::CreateAudioPage() {
  auto* page = new QWidget(this);
  DaeCmdCmb = NewCombo(page, txt::kDaeCmds);
  CdgLbl = new QLabel(Text(txt::kCdgLabel), page);
  CdgCmb = NewCombo(page, txt::kCdgModes);
  ReadAtOnceEdit = NewSpinFor(page, &TDriveSetting::ReadAtOnce);
  OverlapEdit = NewSpinFor(page, &TDriveSetting::Overlaps);
  CompareEdit = NewSpinFor(page, &TDriveSetting::Compares);
  OffsetEdit = NewSpinFor(page, &TDriveSetting::OffsetSamples);
  auto* form = new QFormLayout(page);
  form->addRow(Text(txt::kReadCmdLabel), DaeCmdCmb);
  form->addRow(CdgLbl, CdgCmb);
  form->addRow(Text(txt::kFramesLabel), WithUnit(ReadAtOnceEdit, nullptr));
  form->addRow(Text(txt::kOverlapLabel), WithUnit(OverlapEdit, nullptr));
  form->addRow(Text(txt::kCompareLabel), WithUnit(CompareEdit, nullptr));
  form->addRow(Text(txt::kOffsetLabel), WithUnit(OffsetEdit, nullptr));
  // The karaoke mode is kept in the settings but not offered.
  CdgLbl->hide();
  // The hidden combo is still loaded and stored, so CdgMode keeps its value. An out-of-range value
  // comes back as 0, as with every combo.
  CdgCmb->hide();
  return page;
}

QWidget* TDrvSettingDlg::CreateErrorPage() {
  auto* page = new QWidget(this);
  FastErrorSkipCk = new QCheckBox(Text(txt::kFastErrorSkipCheck), page);
  TransferBlockCk = new QCheckBox(Text(txt::kTransferBlockCheck), page);
  RetryCountCk = new QCheckBox(Text(txt::kRetryCountCheck), page);
  RetryCountEdit = NewSpinFor(page, &TDriveSetting::RetryCount);
  SoftEccCk = new QCheckBox(Text(txt::kSoftEccCheck), page);
  SoftEccEdit = NewSpinFor(page, &TDriveSetting::SoftEccRetryCount);
  ForceTypeCk = new QCheckBox(Text(txt::kForceTypeCheck), page);
  auto* grid = new QGridLayout(page);
  grid->addWidget(FastErrorSkipCk, 0, 0, 1, 3);
  grid->addWidget(TransferBlockCk, 1, 0, 1, 3);
  grid->addWidget(RetryCountCk, 2, 0, 1, 2);
  grid->addWidget(RetryCountEdit, 2, 2);
  grid->addWidget(SoftEccCk, 3, 0, 1, 2);
  grid->addWidget(SoftEccEdit, 3, 2);
  // ForceTypeCk starts in column 1, indented by the 16-pixel column 0 beneath SoftEccCk, which
  // enables it.
  grid->addWidget(ForceTypeCk, 4, 1, 1, 2);
  grid->setColumnMinimumWidth(0, 16);
  // The empty last row takes the spare height, keeping the rows at the top.
  grid->setRowStretch(5, 1);
  return page;
}

void TDrvSettingDlg::ConnectControls() {
  connect(DrvTab, &QTabBar::currentChanged, this, [this] {
    // Storing must come first: the new tab's load overwrites the controls, and the shown tab's
    // edits would be lost.
    DrvTabChanging();
    DrvTabChange();
  });
  connect(RetryCountCk, &QCheckBox::toggled, this, [this] { RetryCountCkClick(); });
  connect(SoftEccCk, &QCheckBox::toggled, this, [this] { SoftEccCkClick(); });
  // The speed, Apply and OK actions run through Guarded, so an exception from a drive or copy is
  // shown in a box and the dialog stays open.
  connect(SpdBtn, &QPushButton::clicked, this, [this] { Guarded(this, [this] { SpdBtnClick(); }); });
  connect(ApplyBtn, &QPushButton::clicked, this, [this] { Guarded(this, [this] { ApplyBtnClick(); }); });
  connect(OkBtn, &QPushButton::clicked, this, [this] { Guarded(this, [this] { OkBtnClick(); }); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TDrvSettingDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TDrvSettingDlg::FormShow() {
  // At most kMaxCdRoms drives have settings, whatever CdRoms counts.
  for (uint32_t i = 0; i < CdRoms.GetCount() && i < kMaxCdRoms; ++i) WorkSettings[i] = DriveSettings[i];
  // Reset, so that if the current tab is no settings index, no later DrvTabChanging stores stale
  // controls over a fresh copy.
  ShownTab = -1;
  DrvTabChange();
}

void TDrvSettingDlg::DrvTabChange() {
  const int index = DrvTab->currentIndex();
  // The info labels are filled for any drive, even one with no settings slot, and cleared when
  // there is none.
  const TKrCdRom* drive = index >= 0 ? CdRoms.GetCdRom(static_cast<uint32_t>(index)) : nullptr;
  VendorLbl->setText(drive ? QString::fromStdString(drive->GetVendor()) : QString());
  ProductLbl->setText(drive ? QString::fromStdString(drive->GetProduct()) : QString());
  RevLbl->setText(drive ? QString::fromStdString(drive->GetRevision()) : QString());
  QString aspi = Text(txt::kNotAvailable);
  if (drive && CdRoms.IsAspiAvailable(static_cast<uint32_t>(index))) {
    char text[32];
    // Each part is at least two digits, so HaId 1, Target 0, Lun 0 reads "01:00:00".
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", drive->HaId, drive->Target, drive->Lun);
    aspi = text;
  }
  AspiLbl->setText(aspi);
  if (IsSettingsIndex(index)) {
    const auto i = static_cast<uint32_t>(index);
    // SPTI can be chosen only when both transports are available for this drive.
    SptiCk->setEnabled(CdRoms.IsAspiAvailable(i) && CdRoms.IsSptiAvailable(i));
    LoadControls(WorkSettings[i]);
    FillSpeedCombo(index);
    ShownTab = index;
  }
  // Called directly because setChecked emits no toggled when the state is unchanged. This keeps
  // the dependent controls' enabled state matching the boxes.
  RetryCountCkClick();
  SoftEccCkClick();
}

void TDrvSettingDlg::LoadControls(const TDriveSetting& s) {
  // Flags are on for any nonzero value.
  SptiCk->setChecked(s.UseSpti != 0);
  BcdCk->setChecked(s.UseBCD != 0);
  SetCombo(SubQCmdCmb, s.SubChCmd);
  SpeedCk->setChecked(s.SetReadSpeed != 0);
  IntervalEdit->setValue(Low16(s.Interval));
  SetCombo(ReadCmdCmb, s.DataReadCmd);
  DataReadAtOnceEdit->setValue(Low16(s.DataReadAtOnce));
  SetCombo(ExtCmdCmb, s.ExtReadCmd);
  Edit1->setValue(Low16(s.ExtReadAtOnce));
  ReadAsAudioCk->setChecked(s.ExtReadAsAudio != 0);
  SetCombo(DaeCmdCmb, s.DaeCmd);
  SetCombo(CdgCmb, s.CdgMode);
  ReadAtOnceEdit->setValue(Low16(s.ReadAtOnce));
  OverlapEdit->setValue(Low16(s.Overlaps));
  CompareEdit->setValue(Low16(s.Compares));
  // The signed offset passes through the same low-16 view. For example, -30 shows as -30.
  OffsetEdit->setValue(Low16(static_cast<uint32_t>(s.OffsetSamples)));
  FastErrorSkipCk->setChecked(s.FastErrorSkip != 0);
  TransferBlockCk->setChecked(s.TransferBlock != 0);
  RetryCountCk->setChecked(s.RetryCountEnabled != 0);
  RetryCountEdit->setValue(Low16(s.RetryCount));
  SoftEccCk->setChecked(s.SoftEccEnabled != 0);
  SoftEccEdit->setValue(Low16(s.SoftEccRetryCount));
  ForceTypeCk->setChecked(s.ForceType != 0);
}

void TDrvSettingDlg::StoreControls(TDriveSetting& s) const {
  s.UseSpti = SptiCk->isChecked();
  s.UseBCD = BcdCk->isChecked();
  s.SubChCmd = FromCombo(SubQCmdCmb);
  s.Interval = FromSpin(IntervalEdit);
  s.DataReadCmd = FromCombo(ReadCmdCmb);
  s.DataReadAtOnce = FromSpin(DataReadAtOnceEdit);
  s.ExtReadCmd = FromCombo(ExtCmdCmb);
  s.ExtReadAtOnce = FromSpin(Edit1);
  s.ExtReadAsAudio = ReadAsAudioCk->isChecked();
  s.DaeCmd = FromCombo(DaeCmdCmb);
  s.CdgMode = FromCombo(CdgCmb);
  s.ReadAtOnce = FromSpin(ReadAtOnceEdit);
  s.Overlaps = FromSpin(OverlapEdit);
  s.Compares = FromSpin(CompareEdit);
  // The read speed fields are left to DrvTabChanging, which checks the chosen speed against its
  // range.
  s.OffsetSamples = static_cast<int32_t>(FromSpin(OffsetEdit));
  s.FastErrorSkip = FastErrorSkipCk->isChecked();
  s.TransferBlock = TransferBlockCk->isChecked();
  s.RetryCountEnabled = RetryCountCk->isChecked();
  s.RetryCount = FromSpin(RetryCountEdit);
  s.SoftEccEnabled = SoftEccCk->isChecked();
  s.SoftEccRetryCount = FromSpin(SoftEccEdit);
  s.ForceType = ForceTypeCk->isChecked();
}

// Stores the controls of the tab shown before a change of tab (and before a commit).
void TDrvSettingDlg::DrvTabChanging() {
  if (!IsSettingsIndex(ShownTab)) return;
  const auto i = static_cast<size_t>(ShownTab);
  TDriveSetting& s = WorkSettings[i];
  StoreControls(s);
  // The combo's row maps to a speed through the drive's list, the same one FillSpeedCombo filled
  // it from.
  const uint32_t speed = ReadSpeedLists[i].Get(static_cast<uint32_t>(SpeedCmb->currentIndex()));
  const TSettingRange& speeds = RangeOf(&TDriveSetting::ReadSpeed);
  const bool valid = speed >= speeds.Low && speed <= speeds.High;
  s.SetReadSpeed = valid && SpeedCk->isChecked();
  // A speed outside the field's range turns speed setting off and stores speed 0, whatever the
  // check box says.
  s.ReadSpeed = valid ? speed : 0;
}

void TDrvSettingDlg::StoreSettings() {
  // Brings the shown tab's edits into WorkSettings before everything is copied back.
  DrvTabChanging();
  for (uint32_t i = 0; i < CdRoms.GetCount() && i < kMaxCdRoms; ++i) DriveSettings[i] = WorkSettings[i];
}

// Apply commits and leaves the dialog open, so later edits start from the committed values.
void TDrvSettingDlg::ApplyBtnClick() { StoreSettings(); }

void TDrvSettingDlg::OkBtnClick() {
  StoreSettings();
  accept();
}

void TDrvSettingDlg::RetryCountCkClick() { RetryCountEdit->setEnabled(RetryCountCk->isChecked()); }

void TDrvSettingDlg::SoftEccCkClick() {
  SoftEccEdit->setEnabled(SoftEccCk->isChecked());
  // Force type has meaning only with soft ECC, so both follow the one box.
  ForceTypeCk->setEnabled(SoftEccCk->isChecked());
}

std::string TDrvSettingDlg::SpeedItemText(uint32_t speed) {
  // The speed is divided by 176.4 to get a multiple.
  const auto x = static_cast<float>(static_cast<long double>(speed) * (1.0L / 176.4L));
  const float frac = x - std::floor(x);
  // Rounds up once the fraction reaches 0.1. For example, 1800 gives 10.204, shown as 11, while
  // 1780 gives 10.09, shown as 10, and 1764 gives exactly 10.
  const int multiple = static_cast<int>(frac >= 0.1f ? std::ceil(x) : std::floor(x));
  char text[48];
  std::snprintf(text, sizeof text, txt::kSpeedItem, multiple, static_cast<int>(speed));
  return text;
}

void TDrvSettingDlg::FillSpeedCombo(int index) {
  // Clearing also removes the placeholder item from construction.
  SpeedCmb->clear();
  const TReadSpeedList& list = ReadSpeedLists[static_cast<size_t>(index)];
  for (uint32_t k = 0; k < list.GetCount(); ++k) SpeedCmb->addItem(QString::fromStdString(SpeedItemText(list.Get(k))));
  const bool any = SpeedCmb->count() > 0;
  SpeedCmb->setEnabled(any);
  SpeedCk->setEnabled(any);
  // With no detected speeds, speed setting is unchecked and locked, so DrvTabChanging stores it
  // off.
  if (!any) {
    SpeedCk->setChecked(false);
    return;
  }
  const int found = list.FindIndex(WorkSettings[static_cast<size_t>(index)].ReadSpeed);
  // Selects the stored speed when the list holds it, otherwise the first entry.
  SpeedCmb->setCurrentIndex(found >= 0 && found < SpeedCmb->count() ? found : 0);
}

// Runs on this thread; the window waits, as the drive answers within a few seconds.
void TDrvSettingDlg::SpdBtnClick() {
  const int index = DrvTab->currentIndex();
  // Detection needs a settings slot for the drive, since the result is kept per drive.
  if (!IsSettingsIndex(index)) return;
  const TKrCdRom* drive = CdRoms.GetCdRom(static_cast<uint32_t>(index));
  if (drive == nullptr) return;
  // The committed settings, not the working copy: the transport the drive uses now.
  DriveUtility.Assign(*drive, DriveSettings[static_cast<size_t>(index)]);
  uint32_t speeds[kMaxDetectedSpeeds] = {};
  uint32_t n = 0;
  {
    const TOverrideCursor busy(Qt::WaitCursor);
    n = DriveUtility.DetectReadSpeeds(*drive, kMaxDetectedSpeeds, speeds);
  }
  TReadSpeedList& list = ReadSpeedLists[static_cast<size_t>(index)];
  list.Clear();
  // The count is capped at the buffer's size, whatever DetectReadSpeeds reports.
  for (uint32_t k = 0; k < n && k < kMaxDetectedSpeeds; ++k) list.Add(speeds[k]);
  FillSpeedCombo(index);
}
