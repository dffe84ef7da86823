/*
 * Splits one line of comma text into items in a single left-to-right scan; each pass takes one
 * item, quoted or bare, and the separators around it.
 */
#include "data/commatext.h"

namespace {
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::vector<std::string> SplitCommaText(const std::string& Input) {
  // The text ends at its first NUL.
  const std::string Text = Input.substr(0, Input.find('\0'));
  std::vector<std::string> items;
  const std::size_t len = Text.size();
  std::size_t i = 0;
  bool notFirst = false;
  while (i < len) {
    // The first pass skips no comma, so a leading comma gives an empty first item: ",a" gives "",
    // "a", and "a,,b" gives "a", "", "b".
    if (notFirst && Text[i] == ',') ++i;
    while (i < len && IsBlank(Text[i])) ++i;
    if (i < len) {
      if (Text[i] == '"') {
        std::string item;
        std::size_t j = i + 1;
        while (j < len) {
          if (Text[j] == '"') {
            if (j + 1 < len && Text[j + 1] == '"') {
              item += '"';
              j += 2;
              continue;
            }
            break;
          }
          item += Text[j++];
        }
        items.push_back(std::move(item));
        i = j + 1;  // past the closing quote (or the end)
      } else {
        std::size_t j = i;
        while (j < len && !IsBlank(Text[j]) && Text[j] != ',') ++j;
        items.push_back(Text.substr(i, j - i));
        i = j;
      }
    } else if (notFirst) {
      items.emplace_back();
    }
    while (i < len && IsBlank(Text[i])) ++i;
    notFirst = true;
  }
  return items;
}
