// Short interface texts of the page servers: labels, titles, header words,
// day and month names, fetched by number.
#pragma once

namespace kivo {

class UiTexts {
 public:
  static constexpr int kCount = 162;
  static constexpr int kBoundaryMark = 155;  // begins with '!'

  // The text of a number; null when out of range.
  static const char* text(int number);
};

// Binds the table; with check set, a table whose boundary mark moved prints
// "Check the text array boundaries!" and ends the process with exit code -1.
void initUiTextTable(bool check);

// The text of a number, or null for a number outside 0 to 161.
const char* lookupUiText(int number);

}  // namespace kivo
