/*
 * A dialog that lists the plug-in manager's modules, each with a check box, and lets rows be
 * reordered by dragging. Each showing rebuilds the list and records the manager's directory, file
 * order and enabled flags. Searching or browsing reloads the manager from another folder and marks
 * Reloaded. OK hands the rows' order and checks to the manager; any other close reloads the
 * recorded directory and order if a reload happened. DisplayOrder maps each row to the manager's
 * index. Drags swap its entries, and ApplyOrder makes them match the rows again.
 */
#include "app/Pluginsettingdialog.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/Formkit.h"
#include "app/Forms.h"
#include "app/Global.h"
#include "app/Krdirdlg.h"
#include "app/Texts.h"

namespace {

constexpr int kPluginRowHeight = 15;

}  // namespace

TPluginSettingDlg::TPluginSettingDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Text(txt::kPluginSettingCaption));
  setFont(FormFont());
  PathEdit = new QLineEdit(this);
  BrowseBtn = new QPushButton(Text(txt::kBrowseButton), this);
  SearchBtn = new QPushButton(Text(txt::kSearchButton), this);
  PluginList = new QTreeWidget(this);
  PluginList->setRootIsDecorated(false);
  PluginList->setUniformRowHeights(true);
  PluginList->setSelectionMode(QAbstractItemView::SingleSelection);
  PluginList->setFont(ListFont());
  PluginList->header()->setFont(FormFont());
  // Every row gets the fixed height kPluginRowHeight through the delegate.
  PluginList->setItemDelegate(new TFixedRowDelegate(kPluginRowHeight, PluginList));
  QStringList headers;
  for (const char* text : txt::kPluginColumns) headers << Text(text);
  PluginList->setHeaderLabels(headers);
  PluginList->header()->setSectionsMovable(false);
  // Four columns, matching the four texts ShowRow writes.
  for (int k = 0; k < 4; ++k) PluginList->setColumnWidth(k, txt::kPluginColumnWidths[k]);
  // A tree widget's mouse events arrive at its viewport, so the drag is read there.
  PluginList->viewport()->installEventFilter(this);
  OkBtn = new QPushButton(Text(txt::kOkButton), this);
  CancelBtn = new QPushButton(Text(txt::kCancelButton), this);

  auto* path = new QHBoxLayout;
  path->addWidget(new QLabel(Text(txt::kPathLabel), this));
  path->addWidget(PathEdit, 1);
  path->addWidget(BrowseBtn);
  path->addWidget(SearchBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(path);
  layout->addWidget(PluginList, 1);
  layout->addLayout(ButtonRow({OkBtn, CancelBtn}));
  setFixedSize(542, 358);

  connect(SearchBtn, &QPushButton::clicked, this, [this] { Guarded(this, [this] { SearchBtnClick(); }); });
  connect(BrowseBtn, &QPushButton::clicked, this, [this] { Guarded(this, [this] { BrowseBtnClick(); }); });
  connect(OkBtn, &QPushButton::clicked, this, [this] { Guarded(this, [this] { OkBtnClick(); }); });
  // Cancel goes through reject and so through done, which restores the recorded plug-ins.
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TPluginSettingDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs after the base class has shown the dialog, on every showing, so the recorded state is
  // that of this opening.
  FormShow();
}

void TPluginSettingDlg::FormShow() {
  Dragging = false;
  DragRow = -1;
  // The drag state and the list are reset first: DisplayOrder must be empty before FillList
  // appends to it.
  ClearList();
  FillList();
  PathEdit->setText(QString::fromStdString(PluginManager.GetDirectory()));
  OpenedDirectory = PluginManager.GetDirectory();
  OpenedOrder.clear();
  for (unsigned i = 0; i < PluginManager.GetCount(); ++i)
    OpenedOrder.emplace_back(PluginManager.GetFileName(i), PluginManager.GetEnabled(i));
  Reloaded = false;
}

void TPluginSettingDlg::done(int result) {
  // done is reached on OK, Cancel and closing alike; only an accepted close keeps a reload.
  if (result != QDialog::Accepted) RestoreOpened();
  FormClose();
  QDialog::done(result);
}

void TPluginSettingDlg::FormClose() { ClearList(); }

void TPluginSettingDlg::RestoreOpened() {
  // Without a reload the manager is unchanged, since drags only touch DisplayOrder until OK.
  if (!Reloaded) return;
  PluginManager.LoadPlugins(OpenedDirectory);
  PluginManager.ApplyOrder(OpenedOrder);
  Reloaded = false;
}

void TPluginSettingDlg::ClearList() {
  PluginList->clear();
  DisplayOrder.clear();
}

void TPluginSettingDlg::FillList() {
  for (unsigned i = 0; i < PluginManager.GetCount(); ++i) {
    // Rows start in the manager's order; the entry and its item must exist before ShowRow reads
    // them.
    DisplayOrder.push_back(i);
    auto* item = new QTreeWidgetItem(PluginList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, PluginManager.GetEnabled(i) ? Qt::Checked : Qt::Unchecked);
    ShowRow(static_cast<int>(DisplayOrder.size()) - 1);
  }
  FitColumns(PluginList);
}

void TPluginSettingDlg::ShowRow(int row) {
  QTreeWidgetItem* item = PluginList->topLevelItem(row);
  // The manager's index of the plug-in shown in this row.
  const unsigned e = DisplayOrder[static_cast<size_t>(row)];
  const std::string texts[4] = {PluginManager.GetName(e), PluginManager.GetVersion(e), PluginManager.GetCopyright(e),
                                PluginManager.GetDescription(e)};
  for (int k = 0; k < 4; ++k) item->setText(k, QString::fromStdString(texts[k]));
}

void TPluginSettingDlg::LoadFrom(const std::string& directory) {
  // The list is cleared first, since the reload leaves the old indexes meaningless.
  ClearList();
  PluginManager.LoadPlugins(directory);
  // Set once LoadPlugins returns, whatever it found, so a later cancel restores the recorded
  // plug-ins.
  Reloaded = true;
  FillList();
}

void TPluginSettingDlg::SearchBtnClick() { LoadFrom(PathEdit->text().toStdString()); }

void TPluginSettingDlg::BrowseBtnClick() {
  TKrDirectoryDialog picker(this);
  picker.InitialDir = PathEdit->text().toStdString();
  // A cancelled picker changes neither the path nor the list.
  if (!picker.Execute()) return;
  PathEdit->setText(QString::fromStdString(picker.Directory));
  LoadFrom(picker.Directory);
}

void TPluginSettingDlg::OkBtnClick() {
  ApplyOrder();
  accept();
}

// Builds a file name and check state for each row, top to bottom. Once the manager takes this
// order, its indexes equal the rows, so DisplayOrder becomes the identity.
void TPluginSettingDlg::ApplyOrder() {
  std::vector<std::pair<std::string, bool>> order;
  for (size_t r = 0; r < DisplayOrder.size(); ++r)
    order.emplace_back(PluginManager.GetFileName(DisplayOrder[r]),
                       PluginList->topLevelItem(static_cast<int>(r))->checkState(0) == Qt::Checked);
  PluginManager.ApplyOrder(order);
  for (size_t r = 0; r < DisplayOrder.size(); ++r) DisplayOrder[r] = static_cast<unsigned>(r);
}

void TPluginSettingDlg::PluginListMouseDown(int row, bool leftButton, bool doubleClick) {
  Dragging = false;
  DragRow = -1;
  // A drag starts only from a left single click on a row; any other press ends one.
  if (doubleClick || !leftButton || row < 0 || row >= static_cast<int>(DisplayOrder.size())) return;
  DragRow = row;
  Dragging = true;
}

void TPluginSettingDlg::PluginListMouseMove(int row) {
  // Leaving the rows (row -1) or staying on the same row changes nothing.
  if (!Dragging || row < 0 || row == DragRow) return;
  if (row > DragRow + 1 || row < DragRow - 1) {  // a jump: the drag ends where it was
    PluginListMouseUp();
    return;
  }
  // Example: dragging from row 2 to row 3 swaps entries 2 and 3 and their check states, rewrites
  // both rows and moves DragRow to 3, so the dragged plug-in moves one row per step.
  std::swap(DisplayOrder[static_cast<size_t>(row)], DisplayOrder[static_cast<size_t>(DragRow)]);
  QTreeWidgetItem* a = PluginList->topLevelItem(row);
  QTreeWidgetItem* b = PluginList->topLevelItem(DragRow);
  const Qt::CheckState state = a->checkState(0);
  a->setCheckState(0, b->checkState(0));
  b->setCheckState(0, state);
  ShowRow(row);
  ShowRow(DragRow);
  // The dragged row stays the current one.
  PluginList->setCurrentItem(a);
  DragRow = row;
}

void TPluginSettingDlg::PluginListMouseUp() {
  Dragging = false;
  DragRow = -1;
}

bool TPluginSettingDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched != PluginList->viewport()) return QDialog::eventFilter(watched, event);
  const auto rowAt = [this](QMouseEvent* e) {
    QTreeWidgetItem* item = PluginList->itemAt(e->position().toPoint());
    // -1 when the pointer is over no row.
    return item ? PluginList->indexOfTopLevelItem(item) : -1;
  };
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      PluginListMouseDown(rowAt(e), e->button() == Qt::LeftButton, event->type() == QEvent::MouseButtonDblClick);
      break;
    }
    case QEvent::MouseMove:
      PluginListMouseMove(rowAt(static_cast<QMouseEvent*>(event)));
      break;
    case QEvent::MouseButtonRelease:
      PluginListMouseUp();
      break;
    default:
      break;
  }
  // Events are passed on after handling rather than consumed, so the list still selects and checks
  // as usual.
  return QDialog::eventFilter(watched, event);
}
