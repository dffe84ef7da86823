/*
 * Keeps the cloud log access under one settings key: the submit address, the log-on token, and up
 * to ten numbered serial values. It also checks the serial, token and owner name texts handled by
 * the log-on dialog. Each store function opens, uses and closes the key itself, so no state
 * carries between calls. Normalising, comparing, the eight-digit form and section heads all rely
 * on the one rule in TDCIsSerial.
 */
#include "devices/tdcaccess.h"

#include "core/settingsstore.h"

const char* const TDCLog_SubmitPage = "https://cloudlog.quorvanta.example/isapi/rodirivdb.qxlm";

namespace {

constexpr const char* TokenValue = "Logtoken";
constexpr const char* SubmitPageValue = "TDCLog_SubmitPage";
// Clearing and listing cover slots 1 to 10, while the read-back in TDC3RodiRivAcess stops at the
// first missing slot.
constexpr int ListedSlots = 10;

std::string SerialValue(int i) { return "VAZ-3_sn_" + std::to_string(i); }

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The half as a decimal number, 0 when it is not one.
long HalfValue(const std::string& s) {
  // An empty or non-digit half gives 0, which TDCIsSerial refuses because both halves must be
  // above 0.
  if (!AllDigits(s)) return 0;
  return std::stol(s);
}

}  // namespace

std::string TDCLogSubmitPage() {
  TRegistry reg;
  std::string page;
  if (reg.OpenKey(QVRegistryKey, false)) {
    if (reg.ValueExists(SubmitPageValue) && reg.GetDataType(SubmitPageValue) == rdString)
      page = reg.ReadString(SubmitPageValue);
    reg.CloseKey();
  }
  // A stored but empty address also falls back to the built-in one.
  return page.empty() ? std::string(TDCLog_SubmitPage) : page;
}

bool TDCLogSubmitPageNamed() {
  TRegistry reg;
  bool named = false;
  if (reg.OpenKeyReadOnly(QVRegistryKey)) {
    named = reg.ValueExists(SubmitPageValue) && reg.GetDataType(SubmitPageValue) == rdString &&
            !reg.ReadString(SubmitPageValue).empty();
    reg.CloseKey();
  }
  return named;
}

std::string TDC3RodiRivAcess(bool Save, const std::string& Token, std::vector<std::string>& Serials,
                             bool* Saved) {
  std::string result;
  // A first registration must land even when nothing was ever stored, so
  // only a write creates the key.
  const bool writing = !Token.empty() && !Serials.empty();
  // With no write asked for, Saved starts true and stays true even when the key cannot be opened.
  if (Saved) *Saved = !writing;
  TRegistry reg;
  if (!reg.OpenKey(QVRegistryKey, writing)) return result;
  bool ok = true;
  // Clearing slots 1 to 10 before writing means a shorter new list leaves no old serials behind.
  if (Save) {
    reg.DeleteValue(TokenValue);
    for (int i = 1; i <= ListedSlots; ++i) reg.DeleteValue(SerialValue(i));
  }
  if (writing) {
    // Putting "&& ok" last keeps every write attempted after a failure, while ok records that one
    // failed.
    ok = reg.WriteString(TokenValue, Token) && ok;
    for (size_t i = 0; i < Serials.size(); ++i)
      ok = reg.WriteString(SerialValue(static_cast<int>(i) + 1), Serials[i]) && ok;
  }
  // Serials is replaced only when a token is stored; otherwise the caller's list is left
  // untouched.
  if (reg.ValueExists(TokenValue)) {
    result = reg.ReadString(TokenValue);
    Serials.clear();
    for (int i = 1; reg.ValueExists(SerialValue(i)); ++i) Serials.push_back(reg.ReadString(SerialValue(i)));
  }
  const bool closed = reg.CloseKey();
  if (Saved) *Saved = ok && closed;
  return result;
}

std::vector<std::string> TDCListedSerials() {
  std::vector<std::string> list;
  TRegistry reg;
  if (!reg.OpenKey(QVRegistryKey, false)) return list;
  for (int i = 1; i <= ListedSlots; ++i)
    if (reg.ValueExists(SerialValue(i))) list.push_back(reg.ReadString(SerialValue(i)));
  reg.CloseKey();
  return list;
}

std::optional<std::string> TDCNormaliseSerial(const std::string& Typed) {
  std::string s = Typed;
  // Example: "18030022" becomes "1803-0022" and "180322" becomes "1803-22". Anything past 9
  // characters is then cut off.
  if (s.size() > 5 && s[4] != '-') s.insert(4, "-");
  if (s.size() > 9) s.resize(9);
  if (!TDCIsSerial(s)) return std::nullopt;
  return s;
}

bool TDCOwnerNameAccepted(const std::string& Name) {
  size_t chars = 0;  // characters, not bytes: names may hold accented letters
  for (unsigned char c : Name)
    if ((c & 0xC0) != 0x80) ++chars;
  return chars > 4;
}

bool TDCIsSerial(const std::string& Serial) {
  // The first half is always 4 characters, since the dash must sit at index 4. "1803-0" fails
  // because its second half is 0.
  if (Serial.size() < 6 || Serial.size() > 9 || Serial[4] != '-') return false;
  return HalfValue(Serial.substr(0, 4)) > 0 && HalfValue(Serial.substr(5)) > 0;
}

bool TDCSameSerial(const std::string& A, const std::string& B) {
  if (!TDCIsSerial(A) || !TDCIsSerial(B)) return false;
  return HalfValue(A.substr(0, 4)) == HalfValue(B.substr(0, 4)) && HalfValue(A.substr(5)) == HalfValue(B.substr(5));
}

std::string TDCSerial8(const std::string& Serial) {
  // Example: "1803-22" has 7 characters, so 2 zeros are added: "1803" + "00" + "22". A full
  // 9-character serial gets no padding.
  if (TDCIsSerial(Serial)) return Serial.substr(0, 4) + std::string(9 - Serial.size(), '0') + Serial.substr(5);
  std::string s = Serial;
  const auto dash = s.find('-');
  if (dash != std::string::npos) s.erase(dash, 1);
  return s;
}

std::string TDCSectionSerial(const std::string& Head9) {
  std::string s = Head9.substr(0, 9);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return TDCIsSerial(s) ? s : std::string();
}

bool TDCIsValidToken(const std::string& Token) {
  if (Token.size() != 32) return false;
  for (unsigned char c : Token) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}
