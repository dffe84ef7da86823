#pragma once
// Shared pieces of the DAN window tests: a message presenter that answers
// OK and keeps the texts, whole-file reads and writes, and loadable dive
// files in the data folder.
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "data/fixture_builder.h"
#include "support/recordingpresenter.h"

namespace dantest {

using Presenter = TRecordingPresenter;

// A fresh HOME with its data folder for each case, and the presenter in
// place while it lasts.
class TDanHome {
 public:
  TDanHome() {
    qputenv("HOME", dir_.path().toUtf8());
    ModulesInit();
    SetMessagePresenter(&presenter);
  }
  ~TDanHome() { SetMessagePresenter(nullptr); }
  TDanHome(const TDanHome&) = delete;
  TDanHome& operator=(const TDanHome&) = delete;
  std::string Ini() const { return DiveData + "PDE_data.ini"; }
  Presenter presenter;

 private:
  QTemporaryDir dir_;
};

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A loadable X1 dive file (dive number, 2021-03-05 12:30:00) in the data
// folder.
inline void WriteDive(const std::string& baseName, int number = 1) {
  fixtures::X1Dive d;
  d.Identity = "00054321-4.20";
  d.Header.DiveIndex = static_cast<std::uint16_t>(number - 1);
  d.Header.StartTime = 668262600u;
  d.Gases = {fixtures::Gas(68, 0, 0, 0)};
  for (std::uint16_t cm : {300, 900, 300}) d.Samples.push_back(fixtures::Sample(cm, 200));
  fixtures::WriteFile(DiveData + baseName + ".qxdive", fixtures::PackSmall(fixtures::X1LargeForm(d)));
}

}  // namespace dantest
