/*
 * Holds the program's single instance of each window in global pointers. The instances are made in
 * one fixed order by CreateForms and owned by the Created list. DestroyForms deletes them in
 * reverse order and then nulls every pointer. Other functions install Qt's own translations and
 * the font substitutes, and build the three 12-pixel fonts the windows use.
 */
#include "app/Forms.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/AboutDialog.h"
#include "app/Analogform.h"
#include "app/Analognosyncdialog.h"
#include "app/Analogsyncdialog.h"
#include "app/Analogsynclostdialog.h"
#include "app/Drivesettingdialog.h"
#include "app/Fileviewerform.h"
#include "app/Formkit.h"
#include "app/Isosettingdialog.h"
#include "app/Mainform.h"
#include "app/Pluginsettingdialog.h"
#include "app/Positiondialog.h"
#include "app/Progressdialog.h"
#include "app/Texts.h"
#include "app/Tocdialog.h"
#include "app/Tocsettingdialog.h"

TQnlMainFrm* QnlMainFrm = nullptr;
TTocDlg* TocDlg = nullptr;
TDrvSettingDlg* DrvSettingDlg = nullptr;
TIsoSettingDlg* IsoSettingDlg = nullptr;
TTocSettingDlg* TocSettingDlg = nullptr;
TProgressDlg* ProgressDlg = nullptr;
TTrackDlg* TrackDlg = nullptr;
TFileViewer* FileViewer = nullptr;
TAboutBox* AboutBox = nullptr;
TPluginSettingDlg* PluginSettingDlg = nullptr;

namespace {

// Owns every window CreateForms makes, in creation order.
std::vector<std::unique_ptr<QWidget>> Created;

template <typename T>
void CreateForm(T*& variable) {
  // Made without a parent, so Qt does not delete the window; only this list does.
  auto form = std::make_unique<T>();
  variable = form.get();
  Created.push_back(std::move(form));
}

}  // namespace

void CreateForms() {
  // The main window comes first: the file viewer's constructor reads QnlMainFrm for its settings
  // menu.
  CreateForm(QnlMainFrm);
  CreateForm(TocDlg);
  CreateForm(DrvSettingDlg);
  CreateForm(IsoSettingDlg);
  CreateForm(TocSettingDlg);
  CreateForm(ProgressDlg);
  CreateForm(TrackDlg);
  CreateForm(FileViewer);
  CreateForm(AboutBox);
  CreateForm(PluginSettingDlg);
  CreateForm(AnalogFrm);
  CreateForm(ANoSyncDlg);
  CreateForm(ASyncLostDlg);
  CreateForm(ASyncDlg);
}

void DestroyForms() {
  while (!Created.empty()) Created.pop_back();
  // Nulled after all are gone, so no pointer outlives its window.
  QnlMainFrm = nullptr, TocDlg = nullptr, DrvSettingDlg = nullptr, IsoSettingDlg = nullptr;
  TocSettingDlg = nullptr, ProgressDlg = nullptr, TrackDlg = nullptr, FileViewer = nullptr;
  AboutBox = nullptr, PluginSettingDlg = nullptr;
  AnalogFrm = nullptr, ANoSyncDlg = nullptr, ASyncLostDlg = nullptr, ASyncDlg = nullptr;
}

void InstallQtTranslations() {
  auto* translator = new QTranslator(qApp);  // lives as long as the application
  // The translator is installed only if the system locale's qtbase file loads. Otherwise it stays
  // unused until qApp deletes it.
  if (translator->load(QLocale::system(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
}

namespace {

template <size_t N>
void Substitute(const char* font, const char* const (&standIns)[N]) {
  QStringList names;
  for (const char* name : standIns) names << Text(name);
  QFont::insertSubstitutions(Text(font), names);
}

}  // namespace

void InstallFontSubstitutes() {
  Substitute(txt::kFormFont, txt::kFormFontSubstitutes);
  Substitute(txt::kListFont, txt::kListFontSubstitutes);
  Substitute(txt::kFixedFont, txt::kFixedFontSubstitutes);
}

QFont FormFont() {
  QFont font(Text(txt::kFormFont));
  // Pixel size, not point size, so the text stays 12 pixels high on every screen.
  font.setPixelSize(12);
  return font;
}

QFont ListFont() {
  QFont font(Text(txt::kListFont));
  font.setPixelSize(12);
  return font;
}

QFont FixedFont() {
  QFont font(Text(txt::kFixedFont));
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(12);
  return font;
}
