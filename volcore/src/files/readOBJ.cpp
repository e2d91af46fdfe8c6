#include "files/readOBJ.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "files/ReaderSupport.h"

namespace volcore {

namespace {

enum class LineError { none, vertex, normal, element, parameters, tooLong };

// One corner of a face as written: its vertex reference and whether it
// names a normal too.
struct FaceElement {
  int64_t vertex;
  bool hasNormal;
};

// Reads the forms "v/t/n", "v/t", "v//n" and "v", taking the first whose
// numbers can all be read from the start of the text.
bool parseElement(std::string_view text, int64_t& vertex, bool& hasNormal) {
  const char* p = text.data();
  const char* end = p + text.size();
  if (!parseInteger(p, end, vertex)) return false;
  hasNormal = false;
  if (p == end || *p != '/') return true;
  int64_t ignored;
  const char* q = p + 1;
  // "v/t/n" or "v/t": a texture reference, then maybe a normal reference.
  if (parseInteger(q, end, ignored)) {
    hasNormal = q < end && *q == '/' && parseInteger(++q, end, ignored);
    return true;
  }
  // "v//n"; anything else after the vertex reference is left unread ("v").
  hasNormal = q < end && *q == '/' && parseInteger(++q, end, ignored);
  return true;
}

// What an OBJ file holds, gathered line by line.
class ObjContent {
 public:
  LineError readLine(std::string_view line, uint64_t lineNumber) {
    const char first = line.front();
    if (first == ' ' || first == '\t' || first == '\n') return LineError::none;
    const size_t typeEnd = std::min(line.find_first_of(" \t\n"), line.size());
    const std::string_view type = line.substr(0, typeEnd);
    const std::string_view rest = line.substr(typeEnd);
    if (type == "v") return readVertex(rest);
    if (type == "vn") return readNormal(rest);
    if (type == "f") return readFace(rest, lineNumber);
    return LineError::none;
  }

  // The line of the first face that refers past the last vertex, or 0.
  uint64_t lineReferringPastEnd() const {
    const uint64_t count = vertices_.size() / 3;
    for (const auto& [vertex, line] : laterReferences_) {
      if (static_cast<uint64_t>(vertex) >= count) return line;
    }
    return 0;
  }

  void copyTo(SharedJSMesh* out) const {
    out->V.resize(static_cast<Eigen::Index>(vertices_.size() / 3), 3);
    if (!vertices_.empty()) std::memcpy(out->V.data(), vertices_.data(), vertices_.size() * sizeof(float));
    out->F.resize(static_cast<Eigen::Index>(corners_.size() / 3), 3);
    if (!corners_.empty()) std::memcpy(out->F.data(), corners_.data(), corners_.size() * sizeof(int32_t));
  }

 private:
  static bool readThreeFloats(std::string_view text, float (&xyz)[3]) {
    const char* p = text.data();
    const char* end = p + text.size();
    return parseFloat(p, end, xyz[0]) && parseFloat(p, end, xyz[1]) && parseFloat(p, end, xyz[2]);
  }

  LineError readVertex(std::string_view rest) {
    float xyz[3];
    if (!readThreeFloats(rest, xyz) || !allFinite(xyz)) return LineError::vertex;
    vertices_.insert(vertices_.end(), xyz, xyz + 3);
    return LineError::none;
  }

  LineError readNormal(std::string_view rest) {
    float xyz[3];
    return readThreeFloats(rest, xyz) ? LineError::none : LineError::normal;
  }

  void splitWords(std::string_view rest) {
    words_.clear();
    const char* p = rest.data();
    const char* end = p + rest.size();
    for (;;) {
      p = skipTextSpace(p, end);
      if (p == end) return;
      const char* start = p;
      while (p < end && !isTextSpace(*p)) ++p;
      words_.emplace_back(start, static_cast<size_t>(p - start));
    }
  }

  // Resolves a vertex reference to a vertex number: from 1 when positive,
  // back from the latest vertex when negative. References past the vertices
  // read so far are remembered and judged once the file has been read.
  bool resolve(std::string_view word, uint64_t lineNumber, FaceElement& element) {
    int64_t reference;
    if (!parseElement(word, reference, element.hasNormal)) return false;
    // A reference beyond 32 bits names no vertex; it is never wrapped round
    // onto one.
    const int64_t count = static_cast<int64_t>(vertices_.size() / 3);
    element.vertex = reference >= 0 ? reference - 1 : reference + count;
    if (element.vertex < 0 || element.vertex > INT32_MAX) return false;
    if (element.vertex >= count && (laterReferences_.empty() || element.vertex > laterReferences_.back().first)) {
      laterReferences_.emplace_back(element.vertex, lineNumber);
    }
    return true;
  }

  LineError readFace(std::string_view rest, uint64_t lineNumber) {
    splitWords(rest);
    if (words_.size() < 3) return LineError::none;
    FaceElement first, previous, current;
    if (!resolve(words_[0], lineNumber, first) || !resolve(words_[1], lineNumber, previous)) {
      return LineError::element;
    }
    for (size_t j = 2; j < words_.size(); ++j) {
      if (!resolve(words_[j], lineNumber, current)) return LineError::element;
      if (first.hasNormal != previous.hasNormal || first.hasNormal != current.hasNormal) {
        return LineError::parameters;
      }
      corners_.push_back(static_cast<int32_t>(first.vertex));
      corners_.push_back(static_cast<int32_t>(previous.vertex));
      corners_.push_back(static_cast<int32_t>(current.vertex));
      previous = current;
    }
    return LineError::none;
  }

  std::vector<float> vertices_;
  std::vector<int32_t> corners_;
  std::vector<std::string_view> words_;
  // (vertex number, line) of references past the vertices read so far, each
  // higher than the one before, so that the first entry beyond the final
  // vertex count names the first line at fault.
  std::vector<std::pair<int64_t, uint64_t>> laterReferences_;
};

// The standard error text of each line error, by LineError, with %llu for
// the line number; the vertex and normal texts end without a line break.
constexpr const char* kErrorFormats[] = {
    "",
    "Error: readOBJ() vertex on line %llu should have at least 3 coordinates",
    "Error: readOBJ() normal on line %llu should have 3 coordinates",
    "Error: readOBJ() face on line %llu has invalid element format\n",
    "Error: readOBJ() face on line %llu has invalid format parameters\n",
    "Error: readOBJ() line %llu is too long\n",
};

bool fail(LineError error, uint64_t lineNumber) {
  std::fprintf(stderr, kErrorFormats[static_cast<int>(error)], static_cast<unsigned long long>(lineNumber));
  return false;
}

}  // namespace

bool readOBJ(FILE* file, SharedJSMesh* out, const std::function<void(int)>& progress) {
  ClosingFile closing(file);
  std::rewind(file);
  const uint64_t size = bytesToEnd(file);
  LineReader lines(file, size);
  ObjContent content;
  std::string_view line;
  uint64_t lineNumber = 1;
  for (; lines.next(line); ++lineNumber) {
    if (progress && lineNumber % 1000 == 0) progress(static_cast<int>(lines.position() * 100 / size));
    const LineError error = content.readLine(line, lineNumber);
    if (error != LineError::none) return fail(error, lineNumber);
  }
  if (lines.overlong()) return fail(LineError::tooLong, lineNumber);
  if (const uint64_t faultyLine = content.lineReferringPastEnd(); faultyLine != 0) {
    return fail(LineError::element, faultyLine);
  }
  content.copyTo(out);
  return true;
}

}  // namespace volcore
