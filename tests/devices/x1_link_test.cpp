// The X1 serial link against the X1 simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "devices/downloadstatus.h"
#include "devices/postingreporter.h"
#include "devices/x1link.h"
#include "devices/x1transfer.h"
#include "peers/x1sim.h"
#include "x1_testutil.h"

using namespace std::chrono;
using x1sim::Fault;
using x1sim::FaultSpec;

namespace {

// Formats a value as eight zero-padded uppercase hex digits, the form the checksum line uses; for
// example 0x1A2B becomes "00001A2B", and the nine-byte buffer holds the eight digits plus the
// terminator.
std::string Hex8(std::uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

class X1LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x1test::EnsureApp();
    X1PCData_FMsgHandle = &collector;
    X1PC_SetAbortFlagAddress({});
    x1sim::X1SimFlash flash;
    flash.AddDive(x1sim::MakeDive(600000000, 3));
    // Each test gets a new simulator built from a fresh one-dive flash image; tests add their
    // faults to it before Connect starts it.
    sim = std::make_unique<x1sim::X1Simulator>(std::move(flash));
  }
  void TearDown() override {
    // The handle is closed only when open; tests that hand it to a TX1LinkPort set it to -1, so it
    // is not closed twice.
    if (env.PortHandle >= 0) CloseSerialPort(&env);
    sim->Stop();
    X1PCData_FMsgHandle = nullptr;
    // The abort callback is cleared again because a test's callback captures that test's local
    // flag, which is gone after the test.
    X1PC_SetAbortFlagAddress({});
  }
  // Starts the simulator, opens its line and flushes it (the X1 then sends
  // its start message).
  void Connect() {
    ASSERT_TRUE(sim->Start());
    env.PortName = sim->SlavePath();
    ASSERT_TRUE(OpenSerialPort(&env));
    ASSERT_TRUE(ClearSerialPortBuffers(&env));
  }
  // Page requests follow the greeting: the version is taken from the start message, then server
  // version "01" is sent, which the simulator records as "HELLO_01".
  void ConnectAndGreet() {
    Connect();
    std::string v, id;
    ASSERT_TRUE(X1PC_AcquireVersion(v, id, &env));
    ASSERT_TRUE(X1PC_SendServerVersion("01", &env));
  }

  x1test::Collector collector;
  std::unique_ptr<x1sim::X1Simulator> sim;
  ISP_ENVIRONMENT env;
};

// ---- Start message -----------------------------------------------------------

struct StartCase {
  const char* name;
  Fault fault;
  std::string identity;
  std::string expectIdentity;
  std::string expectVersion;
};

class X1StartMessage : public X1LinkTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(X1StartMessage, IdentityAndVersion) {
  const StartCase& c = GetParam();
  sim->SetIdentity(c.identity);
  // A fault is added only for cases that name one; "plain" and "long_identity" run against an
  // undisturbed simulator.
  if (c.fault != Fault::None) sim->AddFault({c.fault, -1, 1});
  Connect();
  std::string version, identity;
  ASSERT_TRUE(X1PC_AcquireVersion(version, identity, &env));
  EXPECT_EQ(identity, c.expectIdentity);
  EXPECT_EQ(version, c.expectVersion);
  EXPECT_TRUE(collector.HasLine("Start string received.\n"));
  EXPECT_EQ(env.Buf_0, 0) << "the buffer is emptied once the message is taken";
}

// This is 100 characters: 96 filler characters followed by the version "0107".
const std::string kLong = std::string(96, 'Q') + "0107";

INSTANTIATE_TEST_SUITE_P(
    Cases, X1StartMessage,
    ::testing::Values(
        StartCase{"plain", Fault::None, "QUORVANTA-X1 V4.20 DL0107", "QUORVANTA-X1 V4.20 DL0107", "0107"},
        // 0xB1 and 10 characters, then 15 more: accepted once 23 bytes are held.
        StartCase{"fragmented", Fault::FragmentedStart, "QUORVANTA-X1 V4.20 DL0107",
                  "QUORVANTA-X1 V4.20 DL0107", "0107"},
        // Stray bytes before the start byte drop that whole read; the
        // message that begins a later read is taken.
        StartCase{"stray_bytes", Fault::StrayBeforeStart, "QUORVANTA-X1 V4.20 DL0107",
                  "QUORVANTA-X1 V4.20 DL0107", "0107"},
        // A 100-character identity is cut to 63; the version is the last
        // four characters of the whole text.
        StartCase{"long_identity", Fault::None, kLong, kLong.substr(0, 63), "0107"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X1LinkTest, AbortEndsTheStartWaitAtTheNextPoll) {
  sim->AddFault({Fault::NoStart, -1, 1});
  std::atomic<bool> abort{false};
  // The link polls this callback during its start wait; the flag is atomic because another thread
  // sets it.
  X1PC_SetAbortFlagAddress([&] { return abort.load(); });
  Connect();
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(150));
    abort = true;
  });
  const auto t0 = steady_clock::now();
  std::string v, id;
  EXPECT_FALSE(X1PC_AcquireVersion(v, id, &env));
  const auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
  // The stopper thread is joined only after the time is taken, so the join's own wait does not
  // count toward the measured time.
  stopper.join();
  EXPECT_LT(took, 1000) << "the 10 s wait must end soon after the abort request";
  // An aborted wait still reports the same line as a wait that timed out.
  EXPECT_TRUE(collector.HasLine("No start string received.\n"));
}

TEST_F(X1LinkTest, OpenFailureNamesPathAndError) {
  ISP_ENVIRONMENT e;
  e.PortName = "/nonexistent/tty.X1";
  EXPECT_FALSE(OpenSerialPort(&e));
  // Error 2 is ENOENT on Linux, because the directory in the path does not exist.
  EXPECT_TRUE(collector.HasLine("Can't open COM-Port /nonexistent/tty.X1 ! - Error: 2"));
  sim->Start();  // TearDown stops it
}

// ---- Page reads ----------------------------------------------------------------

TEST_F(X1LinkTest, ReadsAPageWithItsChecksum) {
  ConnectAndGreet();
  unsigned char buf[528];
  ASSERT_EQ(X1PC_ReadFlashPage(8888, buf, &env), 0);
  const auto expected = sim->flash().GetPage(8888);
  EXPECT_EQ(0, std::memcmp(buf, expected.data(), 528));
  ASSERT_EQ(X1PC_ReadFlashPage(0, buf, &env), 0);
  // The close page is requested without reading its reply; the sleep lets the simulator record the
  // request before Requests() is read.
  X1PC_SendPageRequest(9999, &env);
  std::this_thread::sleep_for(milliseconds(50));
  // The requests as the X1 saw them, in order; page 0 is "PAGE0000".
  EXPECT_EQ(sim->Requests(), (std::vector<std::string>{"HELLO_01", "PAGE8888", "PAGE0000", "PAGE9999"}));
  // The start line is the only diagnostic, so good pages write nothing to the message handle.
  EXPECT_EQ(collector.Lines(), (std::vector<std::string>{"Start string received.\n"}))
      << "no diagnostics for good pages";
}

TEST_F(X1LinkTest, ChecksumOneTooHighFailsWithBothSums) {
  sim->AddFault({Fault::BadChecksum, 0, 1});
  ConnectAndGreet();
  unsigned char buf[528];
  EXPECT_EQ(X1PC_ReadFlashPage(0, buf, &env), 1);
  const auto page = sim->flash().GetPage(0);
  const std::uint32_t sum = X1PageChecksum(page.data());
  // The fault delivers a checksum one above the true one, so the line pairs sum+1 with the
  // recomputed sum; a sum of 0x10, for example, reads "Delivered = 00000011  Recheck = 00000010".
  EXPECT_TRUE(collector.HasLine("Checksum fail: Delivered = " + Hex8(sum + 1) + "  Recheck = " + Hex8(sum)));
}

TEST_F(X1LinkTest, ShortPageThenSilenceReportsBothShortReads) {
  sim->AddFault({Fault::ShortPage, 0, 1});
  ConnectAndGreet();
  unsigned char buf[528];
  const auto t0 = steady_clock::now();
  // Both the page read and the checksum read time out, which the time bounds below are meant to
  // catch.
  EXPECT_EQ(X1PC_ReadFlashPage(0, buf, &env), 1);
  const auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
  EXPECT_GE(took, 3900);
  EXPECT_LT(took, 5000);
  const auto lines = collector.Lines();
  const int a = collector.IndexOf("Data read error: Expected 528 bytes: Only read 527 bytes");
  const int b = collector.IndexOf("Data read error: Expected 4 bytes: Only read 0 bytes");
  EXPECT_GE(a, 0);
  // The short page is reported before the empty four-byte checksum read.
  EXPECT_GT(b, a);
}

// Three attempts, each with its line, then the give-up line.
struct RetryCase {
  const char* name;
  int badChecksums;  // faulty replies (of the kind below) before good ones
  bool ok;
  // The number of numbered "attempt #n" lines expected on the status reporter.
  int attemptLines;
  Fault fault = Fault::BadChecksum;
};
class X1PageRetries : public X1LinkTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(X1PageRetries, AttemptLines) {
  const RetryCase& c = GetParam();
  // A count of zero adds no fault, so the first request succeeds.
  if (c.badChecksums) sim->AddFault({c.fault, 0, c.badChecksums});
  ConnectAndGreet();
  x1test::Collector status;
  // Status lines go to a separate collector through the reporter, while diagnostics stay on the
  // fixture's collector, so the attempt lines can be counted alone.
  TPostingReporter rep(&status, LM_X1USB);
  std::uint8_t buf[528];
  // The abort callback never asks to stop, so every retry the port allows is made.
  TX1LinkPort port(env.PortName, &collector, rep, [] { return false; });
  port.PortEnvironment = env;
  env.PortHandle = -1;  // the port owns the handle now
  EXPECT_EQ(port.PageGetRead(0, buf), c.ok);
  const auto lines = status.Lines();
  int attempts = 0;
  for (int n = 1; n <= 3; ++n)
    if (status.HasLine("Failed to send page request - attempt #" + std::to_string(n))) ++attempts;
  EXPECT_EQ(attempts, c.attemptLines);
  // The give-up line appears exactly when the read fails, that is, after three failed attempts.
  EXPECT_EQ(status.HasLine("ERROR:  Too many read / write attempts."), !c.ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, X1PageRetries,
                         ::testing::Values(RetryCase{"first_try", 0, true, 0},
                                           RetryCase{"third_try", 2, true, 2},
                                           RetryCase{"three_failed_reads", 3, false, 3},
                                           // Junk bytes ahead of the page leave the reply's tail
                                           // unread; the retry must not read that tail as its page.
                                           RetryCase{"garbage_before_page", 1, true, 1,
                                                     Fault::GarbageBeforePage}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the abort callback already returning true, the read fails before any retry, leaving the
// status collector empty.
TEST_F(X1LinkTest, RetriesStopAtOnceWhenAborted) {
  sim->AddFault({Fault::BadChecksum, 0, 3});
  ConnectAndGreet();
  x1test::Collector status;
  TPostingReporter rep(&status, LM_X1USB);
  TX1LinkPort port(env.PortName, &collector, rep, [] { return true; });
  port.PortEnvironment = env;
  env.PortHandle = -1;
  std::uint8_t buf[528];
  EXPECT_FALSE(port.PageGetRead(0, buf));
  EXPECT_TRUE(status.Lines().empty()) << "no attempt line after a termination request";
}

// ---- Page writes ---------------------------------------------------------------

TEST_F(X1LinkTest, WritesAPageInChunksWithTrailer) {
  ConnectAndGreet();
  unsigned char page[528];
  // The pattern wraps modulo 256, so i = 40 stores 280 - 256 = 24; this makes the bytes differ
  // from page to page position.
  for (int i = 0; i < 528; ++i) page[i] = static_cast<unsigned char>(i * 7);
  const auto t0 = steady_clock::now();
  EXPECT_EQ(X1PC_WriteFlashPage(9548, page, &env), 0);
  EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - t0).count(), 320)
      << "16 chunks with a 20 ms pause after each";
  // The sleep gives the simulator time to finish taking in the trailer before the written pages
  // are read.
  std::this_thread::sleep_for(milliseconds(50));
  const auto written = sim->WrittenPages();
  ASSERT_EQ(written.count(9548), 1u) << "checksum and page numbers accepted by the X1";
  EXPECT_EQ(0, std::memcmp(written.at(9548).data(), page, 528));
}

TEST_F(X1LinkTest, WrongOkWordFailsWithoutDiagnostic) {
  sim->AddFault({Fault::WrongOkWord, 9548, 1});
  ConnectAndGreet();
  const std::size_t before = collector.Lines().size();
  unsigned char page[528] = {};
  // A wrong acknowledgement word makes the write return 1 without adding a diagnostic line, and
  // the simulator stores no page.
  EXPECT_EQ(X1PC_WriteFlashPage(9548, page, &env), 1);
  EXPECT_EQ(collector.Lines().size(), before);
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_TRUE(sim->WrittenPages().empty());
}

TEST_F(X1LinkTest, StatusLineTravelsInItsMessageCutTo255Characters) {
  x1test::Collector c;
  ASSERT_TRUE(PostStatusLine(&c, LM_X1USB, std::string(400, 'x'), 3));
  // The line is posted as a message, so nothing is received until Pump delivers it.
  c.Pump();
  ASSERT_EQ(c.got.size(), 1u);
  EXPECT_TRUE(c.got[0].hasText);
  EXPECT_EQ(c.got[0].text, std::string(255, 'x'));
  // wparam marks the message as a status line and lparam carries the last argument, here 3.
  EXPECT_EQ(c.got[0].wparam, StatusLineParam);
  EXPECT_EQ(c.got[0].lparam, 3);
  // With no target to post to, the call returns false.
  EXPECT_FALSE(PostStatusLine(nullptr, LM_X1USB, "nobody", 0));
  // The simulator is started only so that TearDown's Stop has a started simulator to stop, as in
  // the open-failure test.
  sim->Start();
}

}  // namespace
