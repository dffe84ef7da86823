// What closing a dive window writes: only a description the diver changed
// reaches the dive file; older notes beside the dive (its ".txt") are shown
// but stay until a typed description was saved; and a description saved
// while the whole program closes leaves the summary rebuild recorded in the
// settings for the next start.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/settingsstore.h"
#include "views/dive_window_fixture.h"
#include "views/ui/divewindow.h"

using namespace divewin_test;
namespace fs = std::filesystem;

namespace {

// The window, or nullptr when the dive did not load.
TFDive* Open(const std::string& path) {
  bool loaded = false;
  TFDive* w = OpenDiveWindow(path, &loaded);
  return loaded ? w : nullptr;
}

// Three paragraphs of notes an older version kept beside the dive.
const std::string kNotes = "Reef wall, strong current.\n\nSaw two turtles\r\nnear the anchor.\n\nCold at 20 m.\n";
const std::string kNotesShown = "Reef wall, strong current.  Saw two turtles  near the anchor.  Cold at 20 m.";

fixtures::Bytes B(const std::string& s) { return fixtures::Bytes(s.begin(), s.end()); }

}  // namespace

class StoredDiveWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // A dive without a description of its own and its older notes: what the
  // dive file and the notes are after each way of using the window.
  void closingWritesOnlyWhatTheDiverChanged() {
    struct Case {
      const char* name;
      std::string notes;
      std::function<void(TFDive*)> act;
      std::optional<std::string> stored;  // none: the dive file keeps its bytes
      bool notesKept;
      bool rebuild;  // LM_SETREBUILDREQD handled
    };
    const std::string longNotes(400, 'n');
    const std::vector<Case> cases = {
        {"opened and closed", kNotes, [](TFDive*) {}, std::nullopt, true, false},
        {"time format toggled twice", kNotes,
         [](TFDive* w) {
           w->StringGridDblClick();
           w->StringGridDblClick();
         },
         std::nullopt, true, false},
        {"notes longer than the field, viewed", longNotes, [](TFDive*) {}, std::nullopt, true, false},
        {"selected and copied", kNotes,
         [](TFDive* w) {
           w->MenuPopMemoAllClick();
           w->MenuPopMemoCopyClick();
         },
         std::nullopt, true, false},
        {"typed and deleted again", kNotes,
         [](TFDive* w) {
           QTest::keyClick(w->EditDescription, Qt::Key_End);
           TypeDescription(w, "x");
           QTest::keyClick(w->EditDescription, Qt::Key_Backspace);
         },
         std::nullopt, true, true},
        {"cleared by typing", kNotes,
         [](TFDive* w) {
           w->EditDescription->setFocus();
           w->EditDescription->selectAll();
           QTest::keyClick(w->EditDescription, Qt::Key_Backspace);
           TypeDescription(w, " ");
           QTest::keyClick(w->EditDescription, Qt::Key_Backspace);
         },
         std::nullopt, true, true},
        {"typed onto the notes", kNotes,
         [](TFDive* w) {
           QTest::keyClick(w->EditDescription, Qt::Key_End);
           TypeDescription(w, " Nice.");
         },
         "Reef wall, strong current.  Saw two turtles  near the anchor.  Cold at 20 m. Nice.", false, true},
        {"typed onto notes the field cannot hold", longNotes,
         [](TFDive* w) {
           QTest::keyClick(w->EditDescription, Qt::Key_End);
           TypeDescription(w, " seen");
         },
         std::string(255, 'n'), true, true},
        {"pasted, not typed", kNotes,
         [](TFDive* w) {
           QApplication::clipboard()->setText(" Pasted.");
           w->EditDescription->end(false);
           w->MenuPopMemoPasteClick();
         },
         "Reef wall, strong current.  Saw two turtles  near the anchor.  Cold at 20 m. Pasted.", true, true},
    };
    int n = 20;
    for (const Case& c : cases) {
      DiveFolder f;
      const std::string base = "00012345_0" + std::to_string(n++) + "_05-Mar-2021";
      const auto path = f.Write(base, SimpleDive({500, 1000, 500}));
      const std::string notes = DiveData + base + ".txt";
      fixtures::WriteFile(notes, B(c.notes));
      const auto bytes = fixtures::ReadFile(path);

      TFDive* w = Open(path);
      QVERIFY2(w, c.name);
      if (c.notes == kNotes) QCOMPARE(w->EditDescription->text(), QString::fromStdString(kNotesShown));
      c.act(w);
      QVERIFY2(CloseDiveWindow(w), c.name);

      if (!c.stored)
        QVERIFY2(fixtures::ReadFile(path) == bytes, c.name);
      else
        QCOMPARE(StoredDescription(path), *c.stored);
      QVERIFY2(fs::exists(notes) == c.notesKept, c.name);
      if (c.notesKept) QVERIFY2(fixtures::ReadFile(notes) == B(c.notes), c.name);
      const bool rebuilt = std::count(f.handled.begin(), f.handled.end(), LM_SETREBUILDREQD) > 0;
      QVERIFY2(rebuilt == c.rebuild, c.name);
      QVERIFY2(f.presenter.texts.empty(), c.name);
    }
  }

  // A window opened again after a view still shows the notes, and the file
  // is the same after any number of views.
  void viewingAgainAndAgainKeepsTheFile() {
    DiveFolder f;
    const auto path = f.Write("00012345_040_05-Mar-2021", SimpleDive({500, 1000, 500}));
    fixtures::WriteFile(DiveData + "00012345_040_05-Mar-2021.txt", B(kNotes));
    const auto bytes = fixtures::ReadFile(path);
    for (int i = 0; i < 3; ++i) {
      TFDive* w = Open(path);
      QVERIFY(w);
      QCOMPARE(w->EditDescription->text(), QString::fromStdString(kNotesShown));
      QVERIFY(CloseDiveWindow(w));
      QVERIFY(fixtures::ReadFile(path) == bytes);
    }
  }

  // Closing the program closes its dive windows before the settings are
  // written: a description saved then is recorded as a rebuild for the
  // next start; without one nothing is recorded.
  void closingTheProgramRecordsTheRebuild() {
    struct Case {
      const char* name;
      std::function<void(TFDive*)> act;
      bool recorded;
    };
    const std::vector<Case> cases = {
        {"typed", [](TFDive* w) { TypeDescription(w, "Wreck"); }, true},
        {"pasted",
         [](TFDive* w) {
           QApplication::clipboard()->setText("Pasted");
           w->MenuPopMemoPasteClick();
         },
         true},
        {"only viewed", [](TFDive*) {}, false},
    };
    for (const Case& c : cases) {
      DiveFolder f;
      const auto path = f.Write("00012345_041_05-Mar-2021", SimpleDive({500, 1000, 500}));
      TFDive* w = Open(path);
      QVERIFY2(w, c.name);
      c.act(w);
      f.main->show();
      QVERIFY2(f.main->close(), c.name);
      DiveFolder::Settle();
      QVERIFY2(TFDLManager::DiveWindowsInZOrder().empty(), c.name);
      TRegistry reg;
      QVERIFY2(reg.OpenKeyReadOnly(QVRegistryKey), c.name);
      const bool stored = reg.ValueExists("RebuildDetailsReqd") && reg.ReadBool("RebuildDetailsReqd");
      QVERIFY2(stored == c.recorded, c.name);
    }
  }
};

QTEST_MAIN(StoredDiveWindowTest)
#include "stored_dive_window_test.moc"
