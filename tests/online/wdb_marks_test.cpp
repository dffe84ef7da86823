// What an online database upload records in the state file: a dive is
// marked accepted (state 3) only when its record was in an archive the
// database took, and not named in the database's list of dives it could not
// save. Dives whose record could not be built, dives of a batch that was
// refused, dives already accepted or not to be submitted, and files that
// are no dives keep their state. Against the loopback database stand-in,
// which keeps the names in every archive it unpacked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "core/inifile.h"
#include "online/wdbupload.h"
#include "online_fixture.h"
#include "wdb_suite.h"

namespace {

using namespace online_test;

// Kinds of file in the data folder.
enum class TFile { Dive, Unreadable };

struct TDiveEntry {
  std::string key;
  TFile kind;
  int state;  // in the state file before the run (0: no entry)
};

std::string UnreadableKey(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "99999999_%03d", n);
  return buf;
}

struct TMarkCase {
  const char* name;
  std::vector<TDiveEntry> files;
  QJsonArray posts;  // the database's replies, in turn
  // For each archive the database unpacked, in order: whether its reply
  // took it (the size, or a list of dives it could not save).
  std::vector<bool> took;
  // Keys the database said it could not save (its "ERR," reply).
  std::set<std::string> notSaved;
};

class WDBMarks : public TWDBPeerSuite {
 protected:
  // Runs one automatic upload over the files of a case; the state of every
  // key afterwards.
  std::map<std::string, std::pair<int, bool>> Run(const TMarkCase& c, TWDBRunResult& result) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    {
      std::ofstream ini(folder + "WDB_data.ini");
      ini << "[Details]\nWDB_submitpage=" << peer_->Base() << kPage << "\n";
      for (const auto& f : c.files)
        if (f.state) ini << "[" << f.key << "]\nstate=" << f.state << "\n";
    }
    for (const auto& f : c.files) {
      if (f.kind == TFile::Dive) {
        WriteDive(folder, std::stoi(f.key.substr(9)));
      } else {
        std::ofstream(folder + f.key + "_05-Mar-2021.qxdive") << "not a dive";
      }
    }
    EXPECT_TRUE(peer_->Route(kPage, {TOnlinePeer::Reply(200, "OK\r\n")}, "GET"));
    EXPECT_TRUE(peer_->Route(kPage, c.posts, "POST"));
    TUploadProgressLink link;
    TWDBThread t(1, Tables(), folder, link);
    t.Pause = [](int) {};
    t.start();
    EXPECT_TRUE(t.wait(60000));
    QCoreApplication::processEvents();
    result = t.Result();
    std::map<std::string, std::pair<int, bool>> states;
    TIniFile ini(folder + "WDB_data.ini");
    for (const auto& f : c.files)
      states[f.key] = {ini.ReadInteger(f.key, "state", 0), ini.ValueExists(f.key, "date")};
    return states;
  }
};

TEST_F(WDBMarks, OnlyDivesInAnArchiveTheDatabaseTookAreMarked) {
  auto dives = [](int first, int count, int state = 0) {
    std::vector<TDiveEntry> v;
    for (int i = first; i < first + count; ++i) v.push_back({Key(i), TFile::Dive, state});
    return v;
  };
  auto plus = [](std::vector<TDiveEntry> a, const std::vector<TDiveEntry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const QJsonObject size = TOnlinePeer::Database("size");
  const std::vector<TMarkCase> cases = {
      {"records that could not be built",
       plus(dives(1, 3), {{UnreadableKey(1), TFile::Unreadable, 0}, {UnreadableKey(2), TFile::Unreadable, 0}}),
       {size}, {true}, {}},
      {"a second batch refused", dives(1, 12), {size, TOnlinePeer::Reply(500, "down")}, {true}, {}},
      {"a second batch the database could not read", dives(1, 13),
       {size, TOnlinePeer::Database("text", "thanks")}, {true, false}, {}},
      {"dives the database could not save", dives(1, 4),
       {TOnlinePeer::Database("text", "ERR," + Key(2) + "," + Key(4))}, {true}, {Key(2), Key(4)}},
      {"a refusal naming a dive that was not sent",
       plus(dives(1, 2), {{UnreadableKey(3), TFile::Unreadable, 0}}),
       {TOnlinePeer::Database("text", "ERR," + UnreadableKey(3))}, {false}, {}},
      {"dives done before or not to be submitted",
       plus(dives(1, 2), plus(dives(3, 1, 3), plus(dives(4, 1, 5), dives(5, 1, 1)))), {size}, {true}, {}},
  };
  for (const TMarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    TWDBRunResult result;
    const auto states = Run(c, result);
    // The dives the database took: every name in an archive it unpacked and
    // answered with the size or a list of dives of that archive, less the
    // ones it listed. A list naming a dive the archive did not hold is no
    // answer about the others.
    std::set<std::string> taken;
    const QJsonArray uploads = peer_->Uploads();
    ASSERT_EQ(static_cast<std::size_t>(uploads.size()), c.took.size());
    for (qsizetype i = 0; i < uploads.size(); ++i) {
      if (!c.took[static_cast<std::size_t>(i)]) continue;
      for (const auto& n : uploads[i].toObject().value("names").toArray()) {
        std::string name = n.toString().toStdString();
        ASSERT_TRUE(name.size() > 5 && name.ends_with(".data")) << name;
        name.resize(name.size() - 5);
        if (!c.notSaved.count(name)) taken.insert(name);
      }
    }
    if (std::find(c.took.begin(), c.took.end(), true) != c.took.end()) { ASSERT_FALSE(taken.empty()); }
    for (const auto& f : c.files) {
      const auto [state, dated] = states.at(f.key);
      if (taken.count(f.key)) {
        EXPECT_EQ(state, 3) << f.key;
        EXPECT_TRUE(dated) << f.key;
      } else {
        EXPECT_EQ(state, f.state) << f.key << " was never taken";
        EXPECT_FALSE(dated) << f.key << " was never taken";
      }
    }
    EXPECT_EQ(std::set<std::string>(result.Accepted.begin(), result.Accepted.end()), taken);
    EXPECT_EQ(result.Accepted.size(), taken.size());
  }
}

}  // namespace
