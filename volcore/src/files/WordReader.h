// Reads a text file as white-space separated words and numbers, the way the
// C scanf conversions "%s" and "%f" do, over whole lines of a LineReader, so
// that no word is cut or limited in length.
#pragma once

#include <string_view>

#include "LineReader.h"

class WordReader {
 public:
  explicit WordReader(LineReader& lines) : lines_(lines) {}

  // The next word; false at the end of the file. The view stays valid until
  // the next call.
  bool word(std::string_view& word);
  // The next number; false at the end of the file or when the text there is
  // no number (nothing is consumed then).
  bool number(float& value);

  // Bytes of the file read so far, by whole lines.
  uint64_t position() const { return lines_.position(); }

 private:
  // Moves to the next character that is not white space; false at the end.
  bool skipSpace();

  LineReader& lines_;
  const char* cursor_ = nullptr;
  const char* lineEnd_ = nullptr;
};
