// The PDE upload thread against a recording https server on 127.0.0.1: the
// multipart body byte for byte, each reply kind's effect on the states, the
// backup copy without personal segments, the messages to the windows, and
// nothing at all sent while an address is not https.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <regex>

#include "dan_upload_fixture.h"
#include "online/dan/dl7.h"

using namespace dan_test;

// Tests the upload pieces on their own first: the multipart body, the boundary shape, the reply
// size rule and the removal of personal segments. Then it runs the whole TPDEThread against the
// fixture's https server. Those runs script one reply list per path, write the ini from ReadyDive
// sections and run the thread. They then check dive states in PDE_data.ini, the submits counter,
// the recorded requests, the reporter lines and the window messages. Dives in state 2 or in error
// with a file are sent, while a failure, a cancel or any address that is not https stops sending.
TEST(DanUploadParts, MultipartBodyByteForByte) {
  // The boundary passed is written after a further "--", so its eight dashes show as ten on each
  // delimiter line, and the closing one ends in "--". The text sits between a blank line and
  // "\r\n\r\n".
  EXPECT_EQ(PDEMultipartBody("--------000000000000001", "FSH|x|\rZSR|1|\r"),
            "----------000000000000001\r\n"
            "Content-Disposition: form-data; name=\"sFileAction\"\r\n"
            "\r\n"
            "PDE_Dive_Log\r\n"
            "----------000000000000001\r\n"
            "Content-Disposition: form-data; name=\"PDEFile\"; filename=\"PDEfile.zxl\"\r\n"
            "Content-Type: text/plain\r\n"
            "\r\n"
            "FSH|x|\rZSR|1|\r"
            "\r\n\r\n----------000000000000001--\r\n");
}

TEST(DanUploadParts, BoundaryIsDashesAndFifteenDigits) {
  std::mt19937 gen(7);
  const std::regex shape("^-{8}[0-9]{15}$");
  std::string previous;
  // Seed 7 makes the run repeatable; only the shape is checked, and that no two boundaries in a
  // row match.
  for (int i = 0; i < 50; ++i) {
    const std::string b = PDEMakeBoundary(gen);
    EXPECT_TRUE(std::regex_match(b, shape)) << b;
    EXPECT_NE(b, previous);
    previous = b;
  }
}

TEST(DanUploadParts, ReplySizeRule) {
  struct Case {
    const char* body;
    std::size_t size;
    bool accepted;
  } cases[] = {
      {"1234 bytes received", 1234, true}, {" 1236 \r\n", 1234, true}, {"1235", 1234, false},
      {"1234", 1232, true},                {"OK", 50, true},            {"", 50, true},
      {"0", 50, false},                    {"size: 1,234", 1234, true},  // every non-digit goes
  };
  // The digits of the whole body form the number, which must equal the size or the size plus 2. So
  // " 1236 \r\n" passes for 1234, "1235" fails, and "1234" passes for 1232. A body with no digits
  // passes, while "0" fails.
  for (const auto& c : cases) EXPECT_EQ(PDEReplySizeAccepted(c.body, c.size), c.accepted) << c.body;
  // -1 stands for a body with no digits.
  EXPECT_EQ(PDEReplyNumber("abc"), -1);
}

TEST(DanUploadParts, PersonalSegmentsGoWhole) {
  const std::string text =
      "FSH|a|\rZRH|b|\rZPD|1|S||2|ZDH^Ann^^^Dr^|||19700105||1|\rZPA||44^1^^||x@ZDH.example|\rZAR{}\r"
      "ZDH|1|2|\rZDP{\r|0.17|3|\rZDP}\rZDT|1|\rZDD|1|\rZSR|1|\r";
  // ZPD, ZPA and ZAR go whole with their \r. "ZDH" inside the name and email fields does not start
  // a segment, so the real ZDH follows ZRH intact.
  EXPECT_EQ(PDEWithoutPersonalSegments(text),
            "FSH|a|\rZRH|b|\rZDH|1|2|\rZDP{\r|0.17|3|\rZDP}\rZDT|1|\rZDD|1|\rZSR|1|\r");
}

TEST_F(DanUpload, RequestsAsSentAndTheBackupCopy) {
  shelltest::WriteAll(Folder() + "PDE_data.ini", Ini(ReadyDive(1)));
  // The submit reply has no digits, which the size rule accepts.
  server.Script("/pde/http_submit.asp", {{200, "OK", {}, "OK"}});
  server.Script("/cgi-bin/pde_backup.cgi", {{200, "OK", {}, "thanks"}});
  Run();
  const auto posts = Posts("/pde/http_submit.asp");
  ASSERT_EQ(posts.size(), 1u);
  const auto& p = posts[0];
  EXPECT_EQ(p.Method, "POST");
  EXPECT_EQ(p.Header("Content-Type"), std::string("multipart/form-data; boundary=") + kBoundary);
  EXPECT_EQ(p.Header("Accept"), "text/html, */*");
  EXPECT_EQ(p.Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(p.Header("Content-Length"), std::to_string(p.Body.size()));
  const std::string text = TextOf(p.Body);
  ASSERT_EQ(text.rfind("FSH|^~<>{}|QVTqx2|ZXL|", 0), 0u) << text;
  EXPECT_NE(text.find("\rZPD||00054321|||Smith^Ann^^^Dr^|"), std::string::npos);
  EXPECT_NE(text.find("\rZPA||||a@b.c|\r"), std::string::npos);
  EXPECT_EQ(text.back(), '\r');
  // The backup copy: the same text without ZPD, ZPA and ZAR, ZDH right
  // after ZRH.
  const auto backups = Posts("/cgi-bin/pde_backup.cgi");
  ASSERT_EQ(backups.size(), 1u);
  // The copy is posted raw rather than as multipart, and equals the submitted text with the
  // personal segments removed.
  EXPECT_EQ(backups[0].Body, PDEWithoutPersonalSegments(text));
  EXPECT_EQ(backups[0].Header("Content-Type"), "text/html");
  EXPECT_EQ(backups[0].Body.find("ZPD"), std::string::npos);
  EXPECT_EQ(backups[0].Body.find("Smith"), std::string::npos);
  EXPECT_NE(backups[0].Body.find("|C|\rZDH|1|1|"), std::string::npos);
  EXPECT_EQ(StateOf("00054321_001"), ssSubmitComplete);
  // The submits counter in [Details] goes from 0 to 1 after the accepted dive.
  EXPECT_EQ(PDEReadInteger(Folder(), "Details", "submits", 0), 1);
  EXPECT_EQ(reporter->Lines(), (std::vector<std::string>{"<setup>", "Preparing dive 00054321_001",
                                                         "Connecting to DAN web site....",
                                                         "Dive 00054321_001 uploaded to DAN"}));
  // Progress: 0 first, 100 after the dive, then the window closes and the
  // history refills.
  ASSERT_GE(progress.got.size(), 3u);
  EXPECT_EQ(progress.got.front(), std::make_pair(int(LM_UPLOADPROGRESSPOS), std::intptr_t(0)));
  EXPECT_EQ(progress.got[progress.got.size() - 2], std::make_pair(int(LM_UPLOADPROGRESSPOS), std::intptr_t(100)));
  EXPECT_EQ(progress.got.back(), std::make_pair(int(LM_UPLOADCLOSEWIN), std::intptr_t(0)));
  // The history window gets exactly one refill message, with LParam 1.
  EXPECT_EQ(history.got, (std::vector<std::pair<int, std::intptr_t>>{{LM_FILLHISTORY, 1}}));
}

TEST_F(DanUpload, EachReplyKind) {
  // A plain http server the backup copy may be sent on to: it never hears
  // a thing.
  peers::TRecordingHttpServer plain;
  // Started without a TLS wrap, so it serves plain http and counts any connection made to it.
  ASSERT_TRUE(plain.Start());
  plain.Script("/cgi-bin/pde_backup.cgi", {{200, "OK", {}, ""}});
  struct Case {
    const char* name;
    peers::TScriptedReply submit;
    std::vector<peers::TScriptedReply> backup;
    std::int32_t state;
    const char* line;  // the last status line
    std::size_t backups;
  } cases[] = {
      {"no digits", {200, "OK", {}, "thank you"}, {{200, "OK", {}, ""}}, ssSubmitComplete,
       "Dive 00054321_001 uploaded to DAN", 1},
      {"zero", {200, "OK", {}, "0"}, {{200, "OK", {}, ""}}, ssSubmitError,
       "Error:  Server advises invalid transfer size - try again", 0},
      {"status", {500, "Internal Server Error", {}, "x"}, {{200, "OK", {}, ""}}, ssSubmitError,
       "Error: 500 Internal Server Error", 0},
      {"dropped", {200, "OK", {}, "", true}, {{200, "OK", {}, ""}}, ssSubmitError,
       "Unable to make a network connection to the PDE server.", 0},
      {"backup fails", {200, "OK", {}, "OK"}, {{503, "Busy", {}, ""}}, ssSubmitError, "Error: Busy", 1},
      {"backup moved", {200, "OK", {}, "OK"},
       {{302, "Found", {"Location: /cgi-bin/pde_backup.cgi?moved"}, ""}, {200, "OK", {}, ""}}, ssSubmitComplete,
       "Dive 00054321_001 uploaded to DAN", 2},
      {"backup sent on to http", {200, "OK", {}, "OK"},
       {{302, "Found", {"Location: " + plain.Url("/cgi-bin/pde_backup.cgi")}, ""}}, ssSubmitError,
       "Error: The server sent the request on to an address that is not https; nothing was sent there", 1},
  };
  // Each case rewrites the ini with dive 1 ready again, so every case starts from the same dive.
  // The before count keeps earlier cases' requests out of the tally.
  for (auto& c : cases) {
    shelltest::WriteAll(Folder() + "PDE_data.ini", Ini(ReadyDive(1)));
    server.Script("/pde/http_submit.asp", {c.submit});
    server.Script("/cgi-bin/pde_backup.cgi", c.backup);
    // The moved path gets its own script so the redirected backup can be answered.
    if (c.backup.size() > 1) server.Script("/cgi-bin/pde_backup.cgi?moved", {c.backup[1]});
    const std::size_t before = server.Requests().size();
    reporter->Clear();
    progress.got.clear();
    Run();
    EXPECT_EQ(StateOf("00054321_001"), c.state) << c.name;
    ASSERT_FALSE(reporter->Lines().empty());
    const auto lines = reporter->Lines();
    const bool failed = c.state == ssSubmitError;
    // A failure ends with a beep, so the status line checked is the one before it.
    EXPECT_EQ(failed ? lines[lines.size() - 2] : lines.back(), c.line) << c.name;
    if (failed) { EXPECT_EQ(lines.back(), "<beep>") << c.name; }
    std::size_t backups = 0;
    std::string lastBody;
    const auto all = server.Requests();
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i].Path.rfind("/cgi-bin/", 0) == 0) {
        ++backups;
        lastBody = all[i].Body;
      }
    // A backup goes out only after an accepted submit: the zero, status and dropped cases send
    // none. A redirect on the same server sends two.
    EXPECT_EQ(backups, c.backups) << c.name;
    // A redirected backup carries its body again.
    if (backups > 0) { EXPECT_EQ(lastBody.rfind("FSH|", 0), 0u) << c.name; }
    // A failure closes the window twice (on the failure and at the end).
    int closes = 0;
    for (auto& m : progress.got) closes += m.first == LM_UPLOADCLOSEWIN;
    EXPECT_EQ(closes, failed ? 2 : 1) << c.name;
  }
  // The redirect to plain http is refused before any connection is made.
  EXPECT_EQ(plain.Connections(), 0);
}

// Addresses in the participation file that are not https: the run sends
// nothing anywhere (not even the dive to an https submit page when the
// copy would go to http), says which value must be an https address, and
// leaves every dive as it was, ready for the next run.
TEST_F(DanUpload, AddressesThatAreNotHttpsSendNothing) {
  peers::TRecordingHttpServer plain;  // plain http: counts the connections made to it
  ASSERT_TRUE(plain.Start());
  for (auto* s : {&plain, &server}) {
    s->Script("/pde/http_submit.asp", {{200, "OK", {}, "OK"}});
    s->Script("/cgi-bin/pde_backup.cgi", {{200, "OK", {}, ""}});
  }
  const std::string httpsSubmit = server.Url("/pde/http_submit.asp");
  const std::string httpsBackup = server.Url("/cgi-bin/pde_backup.cgi");
  const std::string upper = "HTTP" + plain.Url("/pde/http_submit.asp").substr(4);
  struct Case {
    const char* name;
    std::string submit, backup;
    const char* value;  // the one the text names
    std::string shown;  // its address
  } cases[] = {
      {"http submit page", plain.Url("/pde/http_submit.asp"), httpsBackup, "PDE_submitpage",
       plain.Url("/pde/http_submit.asp")},
      {"http backup page", httpsSubmit, plain.Url("/cgi-bin/pde_backup.cgi"), "PDE_backuppage",
       plain.Url("/cgi-bin/pde_backup.cgi")},
      {"letter case does not make http https", upper, httpsBackup, "PDE_submitpage", upper},
      {"no scheme", "127.0.0.1/pde/http_submit.asp", httpsBackup, "PDE_submitpage", "127.0.0.1/pde/http_submit.asp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dive 2 starts in ssSubmitError, so the case covers a dive being retried as well as a fresh
    // one.
    shelltest::WriteAll(Folder() + "PDE_data.ini", "[Details]\nName=Smith^Ann^^^Dr^\nemail=a@b.c\nPDE_submitpage=" +
                                                       c.submit + "\nPDE_backuppage=" + c.backup + "\n" +
                                                       ReadyDive(1) + ReadyDive(2, ssSubmitError));
    reporter->Clear();
    progress.got.clear();
    history.got.clear();
    Run();
    EXPECT_EQ(reporter->Lines(),
              (std::vector<std::string>{"<setup>",
                                        std::string("Error:  The upload sends nothing: ") + c.value +
                                            " in the [Details] section of " + Folder() + "PDE_data.ini is \"" +
                                            c.shown + "\", but it must be an https address (" + c.value +
                                            "=https://...)",
                                        "<beep>"}));
    // Nothing went out, so the states and the submits counter are unchanged. The windows get only
    // the close and one history refill.
    EXPECT_EQ(StateOf("00054321_001"), ssSurveyDone);
    EXPECT_EQ(StateOf("00054321_002"), ssSubmitError);
    EXPECT_EQ(PDEReadInteger(Folder(), "Details", "submits", 0), 0);
    EXPECT_EQ(progress.got, (std::vector<std::pair<int, std::intptr_t>>{{LM_UPLOADCLOSEWIN, 0}}));
    EXPECT_EQ(history.got, (std::vector<std::pair<int, std::intptr_t>>{{LM_FILLHISTORY, 1}}));
  }
  EXPECT_EQ(plain.Connections(), 0) << "a byte went to the http server";
  // The https server saw no connection either, so the addresses are checked before any dive is
  // sent.
  EXPECT_EQ(server.Connections(), 0) << "the dive went out although its copy could not follow";
  // Both https: the same dives go.
  shelltest::WriteAll(Folder() + "PDE_data.ini", Ini(ReadyDive(1) + ReadyDive(2, ssSubmitError)));
  Run();
  EXPECT_EQ(StateOf("00054321_001"), ssSubmitComplete);
  EXPECT_EQ(StateOf("00054321_002"), ssSubmitComplete);
  // The dive in error state is sent again, giving two posts.
  EXPECT_EQ(Posts("/pde/http_submit.asp").size(), 2u);
}

// The reply's number must be the text's size or that size + 2.
TEST_F(DanUpload, SizeRepliesAgainstTheRealText) {
  for (int extra : {0, 2, 1}) {
    shelltest::WriteAll(Folder() + "PDE_data.ini", Ini(ReadyDive(1)));
    std::string text;
    // PDEProcDive builds the text for dive 1 here, so its size is the number the reply must match.
    ASSERT_TRUE(PDEProcDive(text, Folder(), "00054321_001_12-Mar-2020.qxdive", Folder()));
    server.Script("/pde/http_submit.asp", {{200, "OK", {}, "  " + std::to_string(text.size() + extra) + " bytes\r\n"}});
    server.Script("/cgi-bin/pde_backup.cgi", {{200, "OK", {}, ""}});
    Run();
    // Size + 0 and size + 2 are accepted; size + 1 marks the dive as failed.
    EXPECT_EQ(StateOf("00054321_001"), extra == 1 ? ssSubmitError : ssSubmitComplete) << extra;
  }
}

TEST_F(DanUpload, FailureOnTheSecondOfThreeStopsTheRun) {
  shelltest::WriteAll(Folder() + "PDE_data.ini",
                      Ini(ReadyDive(1) + ReadyDive(2, ssSubmitError) + ReadyDive(3) + "[00054321_004]\nstate=2\ndate=1\n" +
                          ReadyDive(5, ssSurveyStart)));
  // The first post gets an accepted empty reply and the second a 500, which ends the run.
  server.Script("/pde/http_submit.asp", {{200, "OK", {}, ""}, {500, "Oops", {}, ""}});
  server.Script("/cgi-bin/pde_backup.cgi", {{200, "OK", {}, ""}});
  Run();
  EXPECT_EQ(StateOf("00054321_001"), ssSubmitComplete);
  EXPECT_EQ(StateOf("00054321_002"), ssSubmitError);
  // Dive 3 is never posted after the failure and keeps state 2.
  EXPECT_EQ(StateOf("00054321_003"), ssSurveyDone);
  EXPECT_EQ(StateOf("00054321_004"), ssSurveyDone);  // no dive file: never tried
  // A dive still waiting for its survey is not sent.
  EXPECT_EQ(StateOf("00054321_005"), ssSurveyStart);
  // Only the accepted dive counts toward submits.
  EXPECT_EQ(PDEReadInteger(Folder(), "Details", "submits", 0), 1);
  // The second dive carries the next submission number.
  const auto posts = Posts("/pde/http_submit.asp");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_NE(TextOf(posts[0].Body).find("\rZDH|1|1|"), std::string::npos);
  // The second dive is numbered 2 although it failed and the counter stays at 1.
  EXPECT_NE(TextOf(posts[1].Body).find("\rZDH|2|2|"), std::string::npos);
}

TEST_F(DanUpload, NothingReadyClosesAtOnce) {
  // Dive 1 awaits its survey and dive 2 has no file, so nothing is sent.
  shelltest::WriteAll(Folder() + "PDE_data.ini", Ini(ReadyDive(1, ssSurveyStart) + "[00054321_002]\nstate=2\ndate=1\n"));
  Run();
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(progress.got, (std::vector<std::pair<int, std::intptr_t>>{{LM_UPLOADCLOSEWIN, 0}}));
  EXPECT_EQ(history.got.size(), 1u);
  // Dive 2 stays as written rather than being marked as failed.
  EXPECT_EQ(StateOf("00054321_002"), ssSurveyDone);
}

TEST_F(DanUpload, EachDiveGetsItsOwnBoundary) {
  // The boundary now comes from the thread's own generator.
  fixedBoundary = false;
  shelltest::WriteAll(Folder() + "PDE_data.ini", Ini(ReadyDive(1) + ReadyDive(2)));
  server.Script("/pde/http_submit.asp", {{200, "OK", {}, ""}});
  server.Script("/cgi-bin/pde_backup.cgi", {{200, "OK", {}, ""}});
  Run();
  const auto posts = Posts("/pde/http_submit.asp");
  ASSERT_EQ(posts.size(), 2u);
  const std::regex shape("^multipart/form-data; boundary=-{8}[0-9]{15}$");
  EXPECT_TRUE(std::regex_match(posts[0].Header("Content-Type"), shape));
  EXPECT_TRUE(std::regex_match(posts[1].Header("Content-Type"), shape));
  EXPECT_NE(posts[0].Header("Content-Type"), posts[1].Header("Content-Type"));
}

TEST_F(DanUpload, CancelStopsBeforeTheNextDive) {
  shelltest::WriteAll(Folder() + "PDE_data.ini", Ini(ReadyDive(1) + ReadyDive(2)));
  server.Script("/pde/http_submit.asp", {{200, "OK", {}, ""}});
  server.Script("/cgi-bin/pde_backup.cgi", {{200, "OK", {}, ""}});
  TPDEUploadSetup s;
  s.Folder = s.DiveFolder = Folder();
  s.FailurePauseMs = 0;
  TPDEThread t(s);
  t.Cancel();  // asked before it starts: no dive is sent
  t.start();
  ASSERT_TRUE(t.wait(60000));
  EXPECT_TRUE(Posts("/pde/http_submit.asp").empty());
  // Dive 1 keeps its ready state, so the next run would still send it.
  EXPECT_EQ(StateOf("00054321_001"), ssSurveyDone);
}
