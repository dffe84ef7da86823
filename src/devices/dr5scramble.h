#pragma once
// Descrambling of the DR5's data files.
//
// The DR5 stores its flash pages and its device record scrambled by its
// maker's own scheme. The scheme (its method, tables and key words) and the
// fixed check value of the device record belong to the maker and do not ship
// with this program. Descrambling is therefore a plug-in: a scheme is an
// implementation of TDR5Descrambler registered under a name, and the settings
// value "DR5Descrambler" chooses which one a transfer uses. The built-in
// scheme "plain" passes the data through unchanged; it reads files that hold
// the device data unscrambled, not the files of a real DR5.
//
// The check value of the device record comes from the settings value
// "DR5RecordCheck" (integer 0..65535) when it is set, else from the scheme.
// With neither, every record fails the check: a record is never accepted
// unchecked.
//
// Schemes are compiled into the program and registered by name; nothing is
// loaded from a path a setting names.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

constexpr std::size_t DR5FlashPageSize = 512;
constexpr std::size_t DR5DeviceRecordSize = 52;

class TDR5Descrambler {
 public:
  virtual ~TDR5Descrambler() = default;
  // Turns one scrambled 512-byte flash page into the device's big-endian
  // plain data, in place; the page number keys the scheme.
  virtual void DescramblePage(std::uint8_t* page, std::uint16_t pageNumber) const = 0;
  // Turns the scrambled 52-byte device record into its big-endian plain
  // data, in place.
  virtual void DescrambleDeviceData(std::uint8_t* record) const = 0;
  // The fixed check value of the device record that goes with this scheme,
  // when the scheme knows it.
  virtual std::optional<std::uint16_t> RecordCheckValue() const { return std::nullopt; }
};

using TDR5DescramblerFactory = std::function<std::shared_ptr<const TDR5Descrambler>()>;

// Name of the built-in pass-through scheme, used when no setting names one.
inline constexpr const char* DR5PlainScheme = "plain";
// Settings values (key QVRegistryKey).
inline constexpr const char* DR5SchemeSetting = "DR5Descrambler";
inline constexpr const char* DR5RecordCheckSetting = "DR5RecordCheck";

// Registers (or replaces) a scheme under name. Safe from any thread.
void RegisterDR5Descrambler(const std::string& name, TDR5DescramblerFactory factory);
// Removes a registered scheme (the built-in one stays).
void UnregisterDR5Descrambler(const std::string& name);
// A new instance of the named scheme; nullptr when no scheme has that name.
std::shared_ptr<const TDR5Descrambler> MakeDR5Descrambler(const std::string& name);
// Names of the registered schemes, sorted, "plain" among them.
std::vector<std::string> DR5DescramblerNames();

// What a DR5 transfer uses to read the files.
struct TDR5Format {
  std::string SchemeName = DR5PlainScheme;
  std::shared_ptr<const TDR5Descrambler> Scheme;  // nullptr: SchemeName is not registered
  std::optional<std::uint16_t> RecordCheck;       // nullptr: no check value known
};

// Reads the two settings values: the scheme named by "DR5Descrambler"
// ("plain" when the value is absent or empty) and the check value from
// "DR5RecordCheck" (when present and within 0..65535), else the scheme's own.
TDR5Format ReadDR5Format();
