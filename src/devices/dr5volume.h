#pragma once
// The DR5's file volume: finding it among the mounted volumes, checking its
// hidden log folder ".system/data/" with the two log files "flash.data" and
// "device.data", and copying those files into the data folder, where the
// page routines (dr5pages.h) read them.
//
// Volumes are looked for in "/Volumes", in the mount folders of this user
// ("/media/$USER", "/run/media/$USER") and at every mount point Qt reports,
// in that order. A volume is named by "/" + its folder name (DR5_VolumeName)
// and found in a parent folder (DR5_VolumeParent); DR5VolumePath() joins them.
//
// The volume is outside input: the copies are capped at 4,097 pages of
// "flash.data" and 52 bytes of "device.data", so a volume cannot fill the
// disk, and only regular files are copied.
#include <cstdint>
#include <string>
#include <vector>

// "/" + the folder name of the volume found last, or empty.
extern std::string DR5_VolumeName;
// The folder the volume was found in ("/Volumes", "/media/<user>", ...).
extern std::string DR5_VolumeParent;
// Path of the DR5's colour file (set by TestForDR5ColorFiles; no reader).
extern std::string DR5_ColorFile_Path;

// When not empty, only these parent folders are searched, and the mount
// points Qt reports are not (tests point this at a folder laid out as
// volumes).
extern std::vector<std::string> DR5VolumeSearchFolders;

inline constexpr const char* DR5LogFolder = "/.system/data/";
inline constexpr const char* DR5FlashFileName = "flash.data";
inline constexpr const char* DR5DeviceFileName = "device.data";

// Copies are cut at these sizes: pages 0..4096 of flash.data, the 52-byte
// device record.
constexpr std::uintmax_t DR5FlashCopyLimit = 4097u * 512u;
constexpr std::uintmax_t DR5DeviceCopyLimit = 52;

// The parent folders searched by default, in order.
std::vector<std::string> DR5DefaultVolumeParents();

// Sets DR5_VolumeName (and DR5_VolumeParent) to the first volume that has
// the log folder ".system/data/", or empty.
void DiscoverDR5InstalledVolume();
// DR5_VolumeParent + DR5_VolumeName (empty when no volume was found).
std::string DR5VolumePath();
// True when a volume was found and its ".system/" folder exists.
bool TestForDR5USBAttached();
// True when both log files exist as regular files in ".system/data/".
bool TestForDR5LogFiles();
// Sets DR5_ColorFile_Path to the volume's "skins/color.data" and returns
// whether that file exists.
bool TestForDR5ColorFiles();

// Copies source to target, keeping the source's modification time: at most
// limit bytes, written beside the target and renamed into place. The source
// must be a regular file and is opened without following a symbolic link.
// False (with a reason in error) on any failure, a failed flush of the copy
// too; the target is then left as it was. A failed flush of the target's
// folder after the rename fails it as well, with the copy in place (error
// says that it may not survive a power cut). *noSpace (when given) is set
// when the failure is a full disk: too little free space for the copy
// before it starts, or a write or flush that ran out.
bool CopyDR5File(const std::string& source, const std::string& target, std::uintmax_t limit,
                 std::string* error = nullptr, bool* noSpace = nullptr);
// The size of the DR5's flash as this program reads it: every page its
// layout names (the index and log rings, the bookmark, calibration and
// settings pages), from page 0 on. A "flash.data" shorter than this was not
// written whole.
std::uintmax_t DR5FlashSize();

// Why copying the DR5's files failed.
enum class TDR5CopyProblem {
  None,
  Failed,            // a file missing or not readable; a rename in the data folder that failed
  NoSpace,           // too little free space on the data folder's disk
  IncompleteDevice,  // "device.data" shorter than its 52-byte record
  IncompleteFlash,   // "flash.data" shorter than DR5FlashSize()
  LinkOut,           // a file or folder on the volume is a link leading out of it
  // The computer's disk refused a write or a flush of the new copies before
  // they were placed: the earlier copies in the data folder are kept.
  DiskWrite,
  // Both new copies are in the data folder, but the flush of the data folder
  // after their renames failed: they may not survive a power cut.
  NotDurable,
};

struct TDR5CopyFailure {
  TDR5CopyProblem Problem = TDR5CopyProblem::None;
  // LinkOut: the link, by its name within the volume (".system",
  // ".system/data", "flash.data", "device.data"), and whether it stands
  // for a folder.
  std::string Part;
  bool Folder = false;
  std::string Why;  // the reason in detail
  // DiskWrite, NotDurable: the system's reason (an errno), and the data
  // folder the copies were written into.
  int Errno = 0;
  std::string DataFolder;
};

// Copies "device.data" and "flash.data" from the volume at volumePath into
// dataFolder (which ends with "/") as one pair (dr5pair.h): after a failure
// or a kill at any point the data folder holds both earlier copies or both
// new ones. Both sources are opened and checked before anything is written:
// a "device.data" shorter than its record or a "flash.data" shorter than
// DR5FlashSize() is refused before anything is copied. Neither ".system",
// "data" nor the files are followed when they are symbolic links (a link
// could point anywhere outside the volume); one that leads out of the
// volume is said as such. False when any step fails, with *failure (when
// given) saying why. flashBytes (when given) receives the bytes of the
// flash copy (emptied when the copy fails), so that its pages can be read
// without reading it back.
bool CopyDR5LogFiles(const std::string& volumePath, const std::string& dataFolder,
                     TDR5CopyFailure* failure = nullptr, std::vector<std::uint8_t>* flashBytes = nullptr);
