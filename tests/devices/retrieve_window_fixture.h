#pragma once
// Shared set-up of the window tests of the "Retrieve dives" tab: the main
// window opened with the X1 chosen, the X1 port setting, a driver folder
// without /sys, and one transfer started from the tab and waited for.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/mainwindow.h"
#include "core/msgdlg.h"
#include "core/qt/messages.h"
#include "core/settingsstore.h"
#include "core/ui/controls.h"
#include "devices/driverinstall.h"

namespace transfertest {

// The main window, shown, with the X1 chosen and the "Retrieve dives" tab
// open. Every window message it handles after its start-up ones is appended
// to handled.
inline std::unique_ptr<TFDLManager> StartRetrieveWindow(std::vector<int>& handled) {
  handled.clear();
  TFDLManager::OnMessageHandled = [&handled](int msg) { handled.push_back(msg); };
  auto w = std::make_unique<TFDLManager>();
  w->show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  handled.clear();
  w->RadioGroupDiveComp->SetItemIndex(0);
  w->PageControl->setCurrentIndex(1);
  return w;
}

// The main window with the windows made before it is shown (the check
// list, ...), with the X1 chosen; closed turns true once a transfer's
// settings report has been handled.
template <class... Windows>
std::unique_ptr<TFDLManager> StartWindowWith(bool& closed) {
  TFDLManager::OnMessageHandled = [&closed](int msg) {
    if (msg == LM_PROCDIVECONFIG) closed = true;
  };
  auto w = std::make_unique<TFDLManager>();
  (new Windows(w.get()), ...);
  w->show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  w->RadioGroupDiveComp->SetItemIndex(0);
  return w;
}

// The X1 port setting.
inline void SetX1Port(const std::string& path) {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  QVERIFY(reg.OpenKey(QVRegistryKey, true));
  reg.WriteString(X1PortPathValue, path);
  reg.CloseKey();
}

// A machine without /sys or module files (a container) under home: the
// kernel still drives the CP210x. present false stands for a platform whose
// driver must be installed.
inline void UseDriverRoot(const QTemporaryDir& home, bool present) {
  const QString root = home.path() + "/sysroot";
  QDir().mkpath(root);
  X1DriverSysRoot = root.toStdString();
  X1KernelDrivesCP210x = present;
}

// Presses "Start transfer" on the "Retrieve dives" tab and waits up to 30 s
// until the transfer has ended and its settings report has been handled
// (closed, as StartWindowWith sets it).
inline void RunRetrieve(TFDLManager& w, bool& closed) {
  closed = false;
  w.PageControl->setCurrentWidget(w.TabSheetUpload);
  w.ButtonBegin->click();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 30000 && (!closed || w.TransferBusy))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Undoes what a case set up: the window message hook, the driver folder
// and the message box presenter.
inline void EndRetrieveCase() {
  TFDLManager::OnMessageHandled = nullptr;
  X1DriverSysRoot.clear();
  SetMessagePresenter(nullptr);
}

}  // namespace transfertest
