#include "files/readSTL.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "files/ReaderSupport.h"
#include "parallel/ScratchArray.h"

namespace volcore {

static_assert(std::endian::native == std::endian::little, "binary STL is little-endian");

namespace {

using Progress = std::function<void(int)>;

constexpr uint64_t kHeaderBytes = 80;
constexpr uint64_t kTriangleBytes = 50;
constexpr uint64_t kNormalBytes = 12;
constexpr uint64_t kCornersBytes = 36;

// The header's first white-space delimited word, read as C text (up to a
// NUL byte).
std::string_view firstWord(const char (&header)[kHeaderBytes]) {
  const char* end = header;
  while (end < header + kHeaderBytes && *end != '\0') ++end;
  const char* start = skipTextSpace(header, end);
  const char* stop = start;
  while (stop < end && !isTextSpace(*stop)) ++stop;
  return std::string_view(start, static_cast<size_t>(stop - start));
}

// The binary layout: an 80-byte header, a uint32 triangle count, then per
// triangle a normal (dropped), three corners x, y, z as float32 and a 16-bit
// attribute (dropped).

// The message for triangle records that stop after `bytes` bytes, counted
// from triangle `first`.
bool failTruncated(uint64_t first, uint64_t bytes) {
  const uint64_t triangle = first + bytes / kTriangleBytes;
  const uint64_t offset = bytes % kTriangleBytes;
  if (offset < kNormalBytes) {
    std::fprintf(stderr, "IOError: bad format (8). %llu\n", static_cast<unsigned long long>(triangle));
    return false;
  }
  return failBadFormat(offset < kNormalBytes + kCornersBytes ? 9 : 10);
}

// The first chunk advises the rows that sizeMesh has just allocated, which
// nothing has touched yet, to be backed by huge pages: filling them then
// takes a page fault per 2 MiB rather than per 4 KiB, which for a large file
// costs more than the reading itself.
void storeTriangles(const unsigned char* records, uint64_t first, uint64_t count, SharedJSMesh* out) {
  if (first == 0) {
    adviseHugePages(out->V.data(), static_cast<size_t>(out->V.size()) * sizeof(float));
    adviseHugePages(out->F.data(), static_cast<size_t>(out->F.size()) * sizeof(int32_t));
  }
  for (uint64_t i = first; i < first + count; ++i, records += kTriangleBytes) {
    std::memcpy(out->V.row(Eigen::Index(3 * i)).data(), records + kNormalBytes, kCornersBytes);
    const int32_t corner = static_cast<int32_t>(3 * i);
    out->F.row(Eigen::Index(i)) << corner, corner + 1, corner + 2;
  }
}

// `size` is the file size. Progress: 5, 10, 15, 19, then 20 upward every
// 1000 triangles. Allocates nothing beyond what the file holds.
[[nodiscard]] bool readBinarySTL(FILE* file, uint64_t size, SharedJSMesh* out, const Progress& progress) {
  std::rewind(file);
  unsigned char header[kHeaderBytes];
  if (std::fread(header, 1, kHeaderBytes, file) != kHeaderBytes) return failBadFormat(6);
  uint32_t triangleCount;
  if (std::fread(&triangleCount, sizeof triangleCount, 1, file) != 1) return failBadFormat(7);
  reportProgress(progress, 5);
  const uint64_t available = size > kHeaderBytes + 4 ? size - kHeaderBytes - 4 : 0;
  return readTriangleRecords<unsigned char>(file, triangleCount, kTriangleBytes, available, out, progress,
                                            storeTriangles, failTruncated) &&
         checkFinite(out->V, 3);
}

// The ASCII layout: one solid or more, one after another. A solid is a first
// line that is dropped ("solid" and a name), facets of the form "facet normal
// nx ny nz / outer loop / vertex x y z ... / endloop / endfacet", and a line
// "endsolid" with a name, also dropped. Every vertex line makes a new vertex
// whose number is appended to F, which is read in groups of three.

// Prints the failure on standard error: `message`, or a text of its own when
// the reading ended at a line too long for the LineReader.
bool failAscii(const WordReader& words, const char* message) {
  std::fprintf(stderr, "%s\n", words.overlong() ? "IOError: line too long." : message);
  return false;
}

// What the facets give, gathered one corner at a time.
class AsciiFacets {
 public:
  explicit AsciiFacets(WordReader& words) : words_(words) {}

  // Reads "outer loop", the vertices and "endloop", and "endfacet".
  [[nodiscard]] bool readFacetBody() {
    // A view lasts only until the next read, so each word is judged at once.
    std::string_view word;
    if (!words_.word(word) || word != "outer" || !words_.word(word) || word != "loop") {
      return failAscii(words_, "IOError: bad format (2).");
    }
    for (;;) {
      if (!words_.word(word)) return failAscii(words_, "IOError: bad format (4).");
      if (word == "endloop") break;
      if (word != "vertex") return failAscii(words_, "IOError: bad format (4).");
      float xyz[3];
      if (!words_.number(xyz[0]) || !words_.number(xyz[1]) || !words_.number(xyz[2]) || !allFinite(xyz)) {
        return failAscii(words_, "IOError: bad format (3).");
      }
      corners_.push_back(static_cast<int32_t>(vertices_.size() / 3));
      vertices_.insert(vertices_.end(), xyz, xyz + 3);
    }
    if (!words_.word(word) || word != "endfacet") return failAscii(words_, "IOError: bad format (5).");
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

// Prints the start of a facet line that is none, as read, and fails.
bool failFacetLine(const WordReader& words, const FacetLine& line) {
  if (!words.overlong()) std::cout << "facet: " << line.first << std::endl << "normal: " << line.second << std::endl;
  return failAscii(words, "IOError: bad format (1).");
}

// Reads the facets of one solid, after its first line, up to its "endsolid"
// line. `count` numbers the facets of the whole file, for progress: the share
// of the `size` bytes read, every 1000 facets.
[[nodiscard]] bool readSolid(WordReader& words, AsciiFacets& facets, uint64_t size, const Progress& progress,
                             uint64_t& count) {
  for (;; ++count) {
    if (progress && count % 1000 == 0) progress(static_cast<int>(words.position() * 100 / size));
    const FacetLine line = readFacetLine(words);
    if (line.first == "endsolid") {
      words.skipLine();
      return true;
    }
    if (line.items < 5 || (line.first != "facet" && line.first != "faced") || line.second != "normal") {
      return failFacetLine(words, line);
    }
    if (!facets.readFacetBody()) return false;
  }
}

// Old Windows tools pad a file after its last solid with NUL bytes or a
// Ctrl-Z (0x1A), which are no text space to the word reader.
bool isPadding(std::string_view word) { return word.find_first_not_of(std::string_view("\0\x1a", 2)) == word.npos; }

// `size` is the file size. Reads every solid up to the end of the file: after
// an "endsolid" line only a line "solid" and a name, opening the next solid,
// or the end may follow, with padding before either; other words fail as a
// facet line would. A number beyond the float range is no number, a vertex
// coordinate must be finite (a facet normal need not: it is not used), and a
// line longer than LineReader::kMaxLineBytes fails "IOError: line too long.".
[[nodiscard]] bool readAsciiSTL(FILE* file, uint64_t size, SharedJSMesh* out, const Progress& progress) {
  std::rewind(file);
  LineReader lines(file, size);
  WordReader words(lines);
  std::string_view firstLine;
  if (!lines.next(firstLine)) return failAscii(words, "IOError: ascii too short (2).");
  AsciiFacets facets(words);
  uint64_t count = 1;
  for (;;) {
    if (!readSolid(words, facets, size, progress, count)) return false;
    std::string_view word;
    bool more;
    while ((more = words.word(word)) && isPadding(word)) {
    }
    if (!more && !words.overlong()) break;  // the end of the file
    if (word != "solid") return failFacetLine(words, FacetLine{1, std::string(word), ""});
    words.skipLine();
  }
  facets.copyTo(out);
  return true;
}

}  // namespace

bool readSTL(FILE* file, SharedJSMesh* out, const Progress& progress) {
  ClosingFile closing(file);
  std::rewind(file);
  const uint64_t size = bytesToEnd(file);
  char header[kHeaderBytes];
  if (std::fread(header, 1, kHeaderBytes, file) != kHeaderBytes) {
    std::fputs("IOError: too short (1).\n", stderr);
    return false;
  }
  bool binary = true;
  if (firstWord(header) == "solid") {
    uint32_t triangleCount;
    if (std::fread(&triangleCount, sizeof triangleCount, 1, file) != 1) {
      std::fputs("IOError: too short (3).\n", stderr);
      return false;
    }
    binary = size == 84 + 50 * uint64_t{triangleCount};
  }
  return binary ? readBinarySTL(file, size, out, progress) : readAsciiSTL(file, size, out, progress);
}

}  // namespace volcore
