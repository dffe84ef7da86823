#pragma once
// Runs divetool as a separate process with HOME pointed at a temporary
// folder, and reads what it stored back through the settings store.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "core/folders.h"
#include "core/settingsstore.h"

struct TDivetoolRun {
  int Code = -1;
  std::string Out, Err;
};

class TDivetoolSettingsSuite : public ::testing::Test {
 protected:
  TDivetoolRun Divetool(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home_.path());
    p.setProcessEnvironment(env);
    p.start(DIVETOOL_PATH, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
  }
  // The store divetool wrote: the settings file of that HOME.
  TRegistry& Store() {
    RegistryXMLPath = home_.path().toStdString() + "/Library/Quorvanta/";
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
    reg_ = std::make_unique<TRegistry>();
    reg_->OpenKeyReadOnly(QVRegistryKey);
    return *reg_;
  }

  QTemporaryDir home_;
  std::unique_ptr<TRegistry> reg_;
};
