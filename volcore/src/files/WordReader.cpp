/*
 * Splits the lines of a LineReader into words and numbers. skipSpace moves past white space and
 * fetches lines as needed, and word and number read from where it leaves the cursor.
 */
#include "files/WordReader.h"

#include "files/TextNumbers.h"

bool WordReader::skipSpace() {
  for (;;) {
    cursor_ = skipTextSpace(cursor_, lineEnd_);
    if (cursor_ < lineEnd_) return true;
    std::string_view line;
    if (!lines_.next(line)) return false;
    cursor_ = line.data();
    lineEnd_ = line.data() + line.size();
  }
}

bool WordReader::word(std::string_view& word) {
  if (!skipSpace()) return false;
  const char* start = cursor_;
  while (cursor_ < lineEnd_ && !isTextSpace(*cursor_)) ++cursor_;
  word = std::string_view(start, static_cast<size_t>(cursor_ - start));
  return true;
}

// When parsing fails, the white space stays consumed but the text that is no number stays unread.
bool WordReader::number(float& value) { return skipSpace() && parseFloat(cursor_, lineEnd_, value); }
