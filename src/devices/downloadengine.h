#pragma once
// The download engine shared by the X1 and DR5 transfers: a page source
// interface, the walk over the dive index and the log ring, the dive image
// build, saving each dive as a dive file, and the bookmark, PO2 calibration
// and settings pages. A device family supplies its page source and a profile
// (page size, texts, byte-order conversions); the walk is written once.
//
// The engine runs on the transfer thread and reports only through a
// TDownloadReporter (the threads post window messages from it). What the
// transfer produced is collected in a TTransferResult that the main window
// reads after it has waited for the thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "data/calibrations.h"
#include "data/devicelayouts.h"
#include "data/divedata.h"
#include "data/divefile.h"
#include "data/newdives.h"
#include "core/folders.h"

// Size of the copies of the device's bookmark and calibration pages.
constexpr std::size_t DeviceBookmarkPageSize = 444;
constexpr std::size_t PO2CalPageSize = PO2CalibrationPageSize;
constexpr std::uint32_t DeviceBookmarkMarker = 0x3EB3DC08u;
constexpr std::uint16_t PO2CalPageMarkerWord = PO2CalSignature;
constexpr std::size_t PO2CalMarkerOffset = PO2CalSignatureOffset;

// Everything a transfer hands to the main window once it has ended.
struct TTransferResult {
  std::vector<TNewDiveUpload> NewDives;
  bool BookmarkPageRead = false;
  std::array<std::uint8_t, DeviceBookmarkPageSize> BookmarkPage{};
  std::array<std::uint8_t, PO2CalPageSize> PO2CalPageA{};
  std::array<std::uint8_t, PO2CalPageSize> PO2CalPageB{};
  bool SettingsPageRead = false;          // a page with a known identifier was read
  std::vector<std::uint8_t> SettingsPage; // the settings page as read
  std::int32_t FlashChip = 0;             // 0 when the device record was not read
  std::string SerialText;
  std::string FirmwareText;

  TTransferResult() {
    PO2CalPageA.fill(0xFF);
    PO2CalPageB.fill(0xFF);
  }
};

// Page numbers of one flash layout (the rows of the page table).
struct TFlashRows {
  int IndexFirst;   // row 0
  int IndexPages;   // row 1
  int LogFirst;     // row 3
  int LogPages;     // row 4
  int LogLast;      // row 5
  int Bookmark;     // row 8
  int CalA;         // row 9
  int CalB;         // row 10
  int Settings;     // row 16
};
TFlashRows FlashRowsForChip(int chip);

// Where the transfer reports to. The thread implementation posts window
// messages; every call comes from the transfer thread.
class TDownloadReporter {
 public:
  virtual ~TDownloadReporter() = default;
  virtual void StatusMsg(const std::string& text) = 0;
  virtual void StateMsg(std::intptr_t value) = 0;
  virtual void SetState(int state) = 0;
  virtual int State() const = 0;
  // total > 0 sets the expected byte total; moved > 0 counts bytes just moved.
  virtual void Bytes(std::int32_t total, std::int32_t moved) = 0;
};

// A device's pages. PageGetRead and PageSetWrite retry as the family's
// protocol prescribes and report their own failure lines.
class TPageSource {
 public:
  virtual ~TPageSource() = default;
  virtual bool PageGetRead(int page, std::uint8_t* buffer) = 0;
  virtual bool PageSetWrite(int page, const std::uint8_t* buffer) = 0;
  // A pause the protocol prescribes (tests over in-process sources skip them).
  virtual void Pause(int ms) = 0;
  // The transfer was asked to stop.
  virtual bool Terminated() = 0;
};

// Three attempts of one page operation with the attempt lines of the
// protocol: op returns 0 success, 1 or 2 failure.
bool RetryPageOperation(const std::function<std::uint8_t()>& op,
                        const std::function<bool()>& terminated, TDownloadReporter& reporter);

// What differs between the families.
struct TDownloadProfile {
  std::string Family = "X1";     // in the status texts ("X1" or "DR5")
  int PageSize = 528;
  int ImageExtra = 570;          // initial image length beyond samples and gases
  std::string IdentitySuffix;    // appended to serial-firmware ("-DR5")
  // Converts the seven entries of a freshly read index page to host order.
  std::function<void(std::uint8_t* page)> ConvertIndexPage;
  // Converts a finished dive image (before it is saved).
  std::function<void(std::vector<std::uint8_t>& image, const TDiveHeaderStruct& entry)> ConvertImage;
  // Accepts a settings page: true when it carries a known layout identifier.
  std::function<bool(const std::uint8_t* page)> AcceptSettingsPage;
};

enum class TWalkOutcome {
  Done,        // dives walked: go on with the bookmark page
  NoNewDives,  // nothing to read: go on with the calibration pages
  Close,       // a failure or a termination request: go to the close
};

// The walk over the dives and the device pages after it.
class TDiveDownloader {
 public:
  TDiveDownloader(TPageSource& source, const TDownloadProfile& profile, const TFlashRows& rows,
                  TDownloadReporter& reporter, TTransferResult& result, std::string dataFolder);
  // Finishes a group flush still running (see CommitEvery).
  ~TDiveDownloader();
  TDiveDownloader(const TDiveDownloader&) = delete;
  TDiveDownloader& operator=(const TDiveDownloader&) = delete;

  // The dive walk for a device that holds diveCount dives; SerialText and
  // FirmwareText of the result name the files.
  TWalkOutcome DownloadDives(int diveCount);
  // Bookmark page (only after a walk); false: close.
  bool ReadBookmarks();
  // The two calibration pages; read failures do not stop the transfer.
  void ReadCalibrationPages();
  // Settings page; false: close.
  bool ReadSettingsPage();
  // The device pages after DownloadDives gave outcome (Done or NoNewDives):
  // the bookmark page after a walk, the calibration pages and the settings
  // page, stopping at a termination request; false: close.
  bool ReadPagesAfterWalk(TWalkOutcome outcome);

  std::int32_t FirstDive = 0;
  std::int32_t LastDive = 0;
  std::int32_t LastSavedDive = -1;
  std::int64_t ProgressTotal = 0;
  // The walk stopped inside the loop over the dives (a failed page read or a
  // termination request there), not before it.
  bool EndedInsideWalk = false;

  // Highest dive index already stored for serial8 (files
  // serial8_NNN_*.qxdive in dataFolder): consecutive indexes from 0 are
  // followed past m, gaps below m are skipped.
  static int GetLastSavedDive(const std::string& dataFolder, const std::string& serial8, int m);

  // Dives are saved in groups: each is written to a temporary file, and the
  // group is flushed once and renamed into place when a second has passed
  // since the last group and when the walk ends, however it ends. A crash
  // loses at most the dives since the last group (still on the device) and
  // never leaves half a dive under its real name. The flush of a group runs
  // beside the next page read and is finished when that read is (a device
  // that answers slowly then waits for its line, not for the disk); after a
  // walk that did not end well it is finished at once.
  std::chrono::steady_clock::duration CommitEvery = std::chrono::seconds(1);

 private:
  bool ReadEntry(int diveIndex, std::uint8_t* entry72);
  void FlushAheadOf(TGroupCommit& Group) const;
  bool ReadDive(int i, bool firstOfWalk);
  TWalkOutcome WalkDives(int diveCount);
  // Reads a page, then finishes a group flush that ran beside it.
  bool ReadPage(int page, std::uint8_t* buffer);
  // Starts flushing the staged dives and renaming them into place (after
  // finishing the group before them).
  void CommitSavedDives();
  // Waits for the running group flush; a dive of it that could not take its
  // name is taken off the list of new dives and reported. Dives that took
  // their names while the data folder could not be flushed after them stay
  // new dives (they are in place) and are reported with DivesNotDurableLine.
  void FinishCommit();
  int NextRingPage(int page) const;
  int IntoRing(std::int64_t page) const;

  TPageSource& source_;
  const TDownloadProfile& profile_;
  TFlashRows rows_;
  TDownloadReporter& rep_;
  TTransferResult& result_;
  std::string dataFolder_;
  std::int64_t endEstimate_ = 0;
  std::unique_ptr<TGroupCommit> saved_ = std::make_unique<TGroupCommit>();
  TPacker packer_;  // packs every dive of the walk
  // The dive files the data folder held before the first dive was saved
  // (listed then; none when it could not be listed: each file is asked).
  bool listed_ = false;
  std::unique_ptr<std::unordered_set<std::string>> existing_;
  std::vector<std::string> inGroup_;  // real paths of the dives staged in saved_
  std::vector<int> inGroupNumbers_;   // their dive numbers, in the same order
  // The group being flushed: its files, their real paths and dive numbers,
  // the paths renamed, and whether the data folder was flushed after them.
  struct TFlushing {
    std::unique_ptr<TGroupCommit> Group;
    std::vector<std::string> Paths, Replaced;
    std::vector<int> Numbers;
    TNotDurable NotDurable;
    std::future<void> Done;
  };
  std::unique_ptr<TFlushing> flushing_;
  std::chrono::steady_clock::time_point lastCommit_{};
};

// The status line of dives (numbers as in the file names, in download
// order) whose files took their names while the data folder (Why.Folder)
// could not be flushed after them: they are in place but may not survive
// a power cut.
std::string DivesNotDurableLine(const std::vector<int>& dives, const TNotDurable& why);
// The status line of the serial map "sn_map.ini" written while its folder
// could not be flushed after it.
std::string SerialMapNotDurableLine(const TNotDurable& why);
// Registers serial8 in the serial map for a transfer; when the map is in
// place but its folder could not be flushed, says so with
// SerialMapNotDurableLine.
void RegisterTransferSerial(const std::string& serial8, TDownloadReporter& reporter);

// Number text with at least three digits.
std::string NNN(std::int64_t n);
// Text padded on the left with "0" to at least 8 characters.
std::string Serial8(const std::string& serial);
// Serial8 of serial with its first k characters replaced by the k digits of
// a special-use PIN.
std::string SerialWithPin(const std::string& serial, std::uint16_t pin);
// Keeps an identified device's firmware and serial texts in the settings,
// under the family's value names.
void SaveDeviceIdentities(const char* firmwareName, const char* serialName, const std::string& firmware,
                          const std::string& serial);
// A family's whole transfer as its thread runs it: state noneState, then
// body, then always state closedState with closedLine as the last message,
// also after an exception out of body (reported as a status line).
void ExecuteTransferSteps(TDownloadReporter& reporter, int noneState, int closedState,
                          const std::string& closedLine, const std::function<void()>& body);

// Saves a dive image as data folder + name + ".qxdive" in the small form:
// written to a temporary name and renamed into place; an existing file of
// that name gives its description to image (which is left holding the large
// form as saved). With a group the file is only staged in it (the group's
// Commit renames it into place). packer (when given) packs it, keeping its
// zlib stream from one dive to the next. Returns the bytes written. Throws
// on a write failure.
// existing (when given) names the dive files (".qxdive" names without
// folder) the data folder held when the download began, listed once: only
// those are read for a description (a walk saves each dive once). Without a
// group, *notDurable (when given) says when the file took its name but the
// data folder could not be flushed after it.
std::vector<std::uint8_t> SaveDiveImage(std::vector<std::uint8_t>& image, const std::string& dataFolder,
                                        const std::string& name, TGroupCommit* group = nullptr,
                                        TPacker* packer = nullptr,
                                        const std::unordered_set<std::string>* existing = nullptr,
                                        TNotDurable* notDurable = nullptr);
// The ".qxdive" names in a folder (anything but folders) into names; false
// when the folder cannot be listed.
bool ListDiveFileNames(const std::string& folder, std::unordered_set<std::string>& names);
// The new dive's header as the loader reads the file SaveDiveImage saved
// (path names it): the loader is given the very bytes written, so the saved
// form is unpacked and checked as reading the file would, without reading
// it from the disk again. False when the loader cannot convert it.
bool ReloadSavedImage(const std::string& path, std::vector<std::uint8_t> savedBytes, TDiveData& header);
// Base name of a dive file: serial8 "_" NNN "_" dd-mmm-yyyy of the start.
std::string DiveBaseName(const std::string& serial8, int diveNumber, std::uint32_t startTime);
