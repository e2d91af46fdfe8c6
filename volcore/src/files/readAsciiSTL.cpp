#include "files/readAsciiSTL.h"

#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "files/LineReader.h"
#include "files/WordReader.h"

namespace {

// Prints the failure on standard error: `message`, or a text of its own when
// the reading ended at a line too long for the LineReader.
bool fail(const WordReader& words, const char* message) {
  std::fprintf(stderr, "%s\n", words.overlong() ? "IOError: line too long." : message);
  return false;
}

// What the facets give, gathered one corner at a time.
class AsciiFacets {
 public:
  explicit AsciiFacets(WordReader& words) : words_(words) {}

  // Reads "outer loop", the vertices and "endloop", and "endfacet".
  bool readFacetBody() {
    // A view lasts only until the next read, so each word is judged at once.
    std::string_view word;
    if (!words_.word(word) || word != "outer" || !words_.word(word) || word != "loop") {
      return fail(words_, "IOError: bad format (2).");
    }
    for (;;) {
      if (!words_.word(word)) return fail(words_, "IOError: bad format (4).");
      if (word == "endloop") break;
      if (word != "vertex") return fail(words_, "IOError: bad format (4).");
      float xyz[3];
      if (!words_.number(xyz[0]) || !words_.number(xyz[1]) || !words_.number(xyz[2])) {
        return fail(words_, "IOError: bad format (3).");
      }
      corners_.push_back(static_cast<int32_t>(vertices_.size() / 3));
      vertices_.insert(vertices_.end(), xyz, xyz + 3);
    }
    if (!words_.word(word) || word != "endfacet") return fail(words_, "IOError: bad format (5).");
    return true;
  }

  void copyTo(SharedJSMesh* out) const {
    out->V.resize(static_cast<Eigen::Index>(vertices_.size() / 3), 3);
    if (!vertices_.empty()) std::memcpy(out->V.data(), vertices_.data(), vertices_.size() * sizeof(float));
    const size_t triangles = corners_.size() / 3;
    out->F.resize(static_cast<Eigen::Index>(triangles), 3);
    if (triangles > 0) std::memcpy(out->F.data(), corners_.data(), 3 * triangles * sizeof(int32_t));
  }

 private:
  WordReader& words_;
  std::vector<float> vertices_;
  std::vector<int32_t> corners_;
};

// The start of a facet: "facet normal nx ny nz", or the word "endsolid".
struct FacetLine {
  int items = 0;  // how many of the five items could be read
  std::string first;
  std::string second;
};

// Reads as the scanf pattern "%s %s %f %f %f" would, stopping at the first
// item that cannot be read.
FacetLine readFacetLine(WordReader& words) {
  FacetLine line;
  std::string_view word;
  if (!words.word(word)) return line;
  line.first = word;
  line.items = 1;
  if (line.first == "endsolid" || !words.word(word)) return line;
  line.second = word;
  float normal;
  for (line.items = 2; line.items < 5 && words.number(normal);) ++line.items;
  return line;
}

}  // namespace

bool readAsciiSTL(FILE* file, uint64_t size, SharedJSMesh* out, const std::function<void(int)>& progress) {
  std::rewind(file);
  LineReader lines(file, size);
  WordReader words(lines);
  std::string_view firstLine;
  if (!lines.next(firstLine)) return fail(words, "IOError: ascii too short (2).");
  AsciiFacets facets(words);
  for (uint64_t count = 1;; ++count) {
    if (progress && count % 1000 == 0) progress(static_cast<int>(words.position() * 100 / size));
    const FacetLine line = readFacetLine(words);
    if (line.first == "endsolid") break;
    if (line.items < 5 || (line.first != "facet" && line.first != "faced") || line.second != "normal") {
      if (!words.overlong()) {
        std::cout << "facet: " << line.first << std::endl << "normal: " << line.second << std::endl;
      }
      return fail(words, "IOError: bad format (1).");
    }
    if (!facets.readFacetBody()) return false;
  }
  facets.copyTo(out);
  return true;
}
