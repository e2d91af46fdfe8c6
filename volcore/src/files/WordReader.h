// Reads a text file as white-space separated words and numbers, the way the
// C scanf conversions "%s" and "%f" do, over whole lines of a LineReader, so
// that no word is cut: a word is as long as a line may be.
#pragma once

#include <string_view>

#include "files/LineReader.h"

class WordReader {
 public:
  explicit WordReader(LineReader& lines) : lines_(lines) {}

  // The next word; false at the end of the file or of what the lines allow
  // (see overlong). The view stays valid until the next call.
  bool word(std::string_view& word);
  // The next number; false at the end of the file or when the text there is
  // no number (nothing is consumed then).
  bool number(float& value);

  // Bytes of the file read so far, by whole lines.
  uint64_t position() const { return lines_.position(); }

  // Whether the reading ended at a line too long for the LineReader.
  bool overlong() const { return lines_.overlong(); }

 private:
  // Moves to the next character that is not white space; false at the end.
  bool skipSpace();

  LineReader& lines_;
  const char* cursor_ = nullptr;
  const char* lineEnd_ = nullptr;
};
