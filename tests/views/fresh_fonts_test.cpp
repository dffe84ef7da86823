// Each test program lays text out in the fonts its configuration names, not
// in what the machine happens to hold: the project's own face in the normal
// run, the URW faces behind the usual family names in the other-fonts run.
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/testapp.h"

namespace {

bool OtherRun() {
  const char* v = std::getenv("QV_TEST_FONTS");
  return v && std::strcmp(v, "other") == 0;
}

QString Resolved(const QString& Family) { return QFontInfo(QFont(Family, 12)).family(); }

}  // namespace

TEST(TestFonts, TheConfigurationIsTheTestsOwn) {
  const char* conf = std::getenv("FONTCONFIG_FILE");
  ASSERT_NE(conf, nullptr);
  EXPECT_TRUE(std::filesystem::exists(conf)) << conf;
  EXPECT_NE(std::string(conf).find("qv-test-fonts."), std::string::npos) << conf;
}

TEST(TestFonts, TheUsualFamiliesResolveToTheRunsFaces) {
  TestApp<QGuiApplication>("fresh_fonts_test");
  const QString app = QFontInfo(QGuiApplication::font()).family();
  if (!OtherRun()) {
    EXPECT_EQ(app, "DejaVu Sans");
    for (const char* family : {"Arial", "Helvetica", "Sans Serif", "Times"}) {
      SCOPED_TRACE(family);
      EXPECT_TRUE(Resolved(family).startsWith("DejaVu")) << Resolved(family).toStdString();
    }
  } else {
    // The face a diver's desktop with the URW base fonts gives.
    EXPECT_FALSE(app.startsWith("DejaVu")) << app.toStdString();
    for (const char* family : {"Arial", "Helvetica", "Sans Serif"}) {
      SCOPED_TRACE(family);
      EXPECT_TRUE(Resolved(family).startsWith("Nimbus Sans")) << Resolved(family).toStdString();
    }
  }
}
