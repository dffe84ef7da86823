#pragma once
// Comma text: a list of items written on one line. Items are separated by
// commas and by runs of blanks and control characters; an item in double
// quotes is taken whole (blanks and commas included) without its quotes, a
// doubled double quote inside standing for one. Two commas in a row give an
// empty item, as does a comma at the end. The text ends at its first NUL.
#include <string>
#include <vector>

std::vector<std::string> SplitCommaText(const std::string& Text);
