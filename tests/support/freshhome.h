// Window tests run each case in a HOME of its own and answer the program's
// message boxes with a recording presenter.
#pragma once

#include <QTemporaryDir>
#include <memory>

#include "app/program.h"
#include "core/msgdlg.h"

// An empty folder made HOME, with the program's settings and folders read
// from it; it lives as long as the returned handle.
inline std::unique_ptr<QTemporaryDir> UseFreshHome() {
  auto home = std::make_unique<QTemporaryDir>();
  qputenv("HOME", home->path().toUtf8());
  ModulesInit();
  return home;
}

// The presenter as its type makes it, answering the program's message boxes.
template <class Presenter>
void UsePresenter(Presenter& presenter) {
  presenter = Presenter();
  SetMessagePresenter(&presenter);
}
