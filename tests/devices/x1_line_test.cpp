// The X1's serial line as the program uses it, seen from the X1 simulator
// on a pseudo-terminal that is left as a new terminal starts: the line
// settings the program applies, the pauses the X1 is given between its
// pages, and the status lines of a whole transfer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/folders.h"
#include "core/settingsstore.h"
#include "devices/downloadstatus.h"
#include "devices/x1link.h"
#include "devices/x1transfer.h"
#include "peers/x1sim.h"
#include "transfer_testutil.h"
#include "x1_testutil.h"

namespace {

x1sim::X1SimFlash OneDiveDevice() {
  x1sim::X1SimFlash f;
  f.SetDevice("00012345", "4.20");
  f.AddDive(x1sim::MakeDive(600000000, 2));
  f.SetBookmarks({{4 * 95, 1, "Turn"}});
  f.SetCalibration(true, false);
  f.SetSettingsId(0x389A01B8);
  return f;
}

class X1Line : public ::testing::Test {
 protected:
  X1Line() : sim(OneDiveDevice()) {}
  void SetUp() override {
    x1test::EnsureApp();
    char tmpl[] = "/tmp/x1line.XXXXXX";
    root = ::mkdtemp(tmpl);
    data = root + "/divedata/";
    std::filesystem::create_directories(data);
    DiveData = data;
    RegistryXMLPath = root + "/settings/";
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
    X1PCData_FMsgHandle = &collector;
    X1PC_SetAbortFlagAddress({});
    X1PC_ResetStartBuffer(&env);
  }
  void TearDown() override {
    if (env.PortHandle >= 0) CloseSerialPort(&env);
    sim.Stop();
    X1PCData_FMsgHandle = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Starts the simulator, opens its line and flushes it (the X1 then sends
  // its start message).
  void Connect() {
    ASSERT_TRUE(sim.Start());
    env.PortName = sim.SlavePath();
    ASSERT_TRUE(OpenSerialPort(&env));
    ASSERT_TRUE(ClearSerialPortBuffers(&env));
  }

  x1test::Collector collector;
  x1sim::X1Simulator sim;
  ISP_ENVIRONMENT env;
  std::string root, data;
};

// The simulator leaves its pseudo-terminal as a new terminal starts (line
// editing, echo, CR to LF): the line works only as the program sets it.
TEST_F(X1Line, IsSetAsTheX1Needs) {
  Connect();
  std::string v, id;
  ASSERT_TRUE(X1PC_AcquireVersion(v, id, &env));  // the flush has been seen by then
  const x1sim::LineSettings l = sim.Line();
  ASSERT_TRUE(l.Seen);
  EXPECT_EQ(l.InSpeed, 38400u);
  EXPECT_EQ(l.OutSpeed, 38400u);
  EXPECT_EQ(l.DataBits, 8);
  EXPECT_FALSE(l.Parity);
  EXPECT_FALSE(l.OddParity);
  EXPECT_FALSE(l.TwoStopBits) << "one stop bit";
  EXPECT_FALSE(l.HardwareFlow);
  EXPECT_FALSE(l.SoftwareFlow);
  EXPECT_FALSE(l.HangUpOnClose);
  EXPECT_TRUE(l.Receiver);
  EXPECT_TRUE(l.Local);
  EXPECT_FALSE(l.Canonical);
  EXPECT_FALSE(l.Echo);
  EXPECT_FALSE(l.Signals);
  EXPECT_FALSE(l.Extended);
  EXPECT_FALSE(l.OutputProcessing);
  EXPECT_FALSE(l.InputTranslation);
  EXPECT_EQ(l.MinBytes, 0);
  EXPECT_EQ(l.TimeTenths, 10);
  // Bytes a cooked line would change (CR, LF, DEL, Ctrl-C, Ctrl-Q/S) arrive
  // unchanged in a page.
  x1sim::Page p{};
  const std::uint8_t specials[] = {0x0D, 0x0A, 0x7F, 0x03, 0x11, 0x13, 0x04, 0x1A, 0xFF};
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = specials[i % sizeof specials];
  sim.flash().PutPage(1234, p);
  ASSERT_TRUE(X1PC_SendServerVersion("01", &env));
  unsigned char buf[528];
  ASSERT_EQ(X1PC_ReadFlashPage(1234, buf, &env), 0);
  EXPECT_EQ(0, std::memcmp(buf, p.data(), 528));
}

// One whole transfer through the thread over the line: the pauses the X1
// is given between its pages and the status lines the diver reads, in order.
TEST_F(X1Line, PausesAndStatusLinesOfAWholeTransfer) {
  ASSERT_TRUE(sim.Start());
  const x1test::ThreadRun run = x1test::RunThread(sim, data);
  const auto ended = run.ended;
  sim.Stop();
  transfertest::TransferLog r;
  r.posted = run.posted;
  for (const auto& p : run.posted)
    if (p.hasText) r.lines.push_back(p.text);

  const auto req = sim.Requests();
  const auto at = sim.RequestTimes();
  const auto replied = sim.RepliedBefore();
  ASSERT_EQ(req.size(), at.size());
  ASSERT_EQ(req.size(), replied.size());
  auto index = [&](const std::string& name) {
    const auto i = static_cast<std::size_t>(std::find(req.begin(), req.end(), name) - req.begin());
    if (i == req.size()) ADD_FAILURE() << "no request " << name;
    return i;
  };
  auto gapMs = [](auto a, auto b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
  };
  // The pause before request i: from the start of the simulator's last
  // reply before it (the program reads that reply, pauses, then asks) to
  // the request's arrival. Both ends err towards a longer gap, never a
  // shorter one, however loaded the machine is.
  auto pauseBefore = [&](std::size_t i) { return i < req.size() ? gapMs(replied[i], at[i]) : 0; };
  // Lower bounds: 200 ms before the first page, 20 ms before the next
  // pages, 100 ms between the close request and the close.
  const auto rows = x1sim::Layout(1);
  EXPECT_GE(pauseBefore(index("PAGE8888")), 200);
  EXPECT_GE(pauseBefore(index("PAGE0000")), 20);
  char bookmark[16], calA[16];
  std::snprintf(bookmark, sizeof bookmark, "PAGE%.4d", rows.bookmark);
  std::snprintf(calA, sizeof calA, "PAGE%.4d", rows.calA);
  EXPECT_GE(pauseBefore(index(bookmark)), 20);
  EXPECT_GE(pauseBefore(index(calA)), 20);
  EXPECT_GE(pauseBefore(index("PAGE0002")), 20);  // after calibration page B
  const std::size_t close = index("PAGE9999");
  ASSERT_LT(close, req.size());
  EXPECT_GE(gapMs(replied[close], ended), 100);

  const std::string path = sim.SlavePath();
  transfertest::ExpectInOrder(
      r, {"Attempting to open " + path, "Successfully opened port " + path,
          "Waiting for the X1 startup message...", "Start string received.\n", "X1 sent startup message.",
          "Datalog versionID = 0107", "Connect SUCCESS to X1 for Log data.",
          "Requesting X1 and Quorvanta information...", "X1 s/n 00012345  h/w v40  Quorvanta-X1 v4.20",
          "Last dive in X1 rodiriv memory is dive #001", "Starting upload of dives 1 through to 1",
          "Reading data for dive number 1", "Reading bookmark data.", "Searching for PO2 calibration data.",
          "Reading PO2 calibration data.", "Searching for X1 configuration.", "Reading X1 configuration details.",
          "Send close connection request...", "USB connection to X1 closed."});
  EXPECT_FALSE(r.Has("ERROR / Abnormal close."));
  transfertest::ExpectClosedLast(r.posted, LM_X1USB, tsClosed, "USB connection to X1 closed.");
}

}  // namespace
