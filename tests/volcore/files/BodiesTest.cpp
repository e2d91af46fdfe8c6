// The bodies of load, loadTRV, import, importRaw and export: the progress
// that load and the imports report before the worker base rounds it (the
// reader's values, then the weld's, which start again low), and the failures
// they throw, which the worker base answers as "<job> error : <message>".
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "MeshBytes.h"
#include "TempPath.h"
#include "files/exportMeshFile.h"
#include "files/importIndexedMesh.h"
#include "files/importTriangleSoup.h"
#include "files/loadMeshFile.h"
#include "files/loadTrvMesh.h"
#include "frame/except.h"
#include "frame/log.h"

namespace volcore {

namespace {

class LoadProgressTest : public testing::Test {
 protected:
  void SetUp() override { Console::logEnabled = false; }
  void TearDown() override { Console::logEnabled = true; }

  // Loads a file of the given bytes and returns every value reported.
  static std::vector<int> loadReports(const std::string& name, const std::string& bytes) {
    const std::string path = uniqueTempPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    SharedJSMesh mesh;
    std::vector<int> reports;
    EXPECT_NO_THROW(loadMeshFile(path, false, 0, &mesh, [&](int p) { reports.push_back(p); }));
    return reports;
  }
};

// n triangles of vertices of their own, none shared.
std::vector<float> soupOf(int triangles) {
  std::vector<float> soup(9 * size_t(triangles));
  for (size_t i = 0; i < soup.size(); ++i) soup[i] = float(i);
  return soup;
}

// Splits the reports where they fall back: the reader's, then the weld's.
std::pair<std::vector<int>, std::vector<int>> splitAtFallBack(const std::vector<int>& reports) {
  const auto fall = std::adjacent_find(reports.begin(), reports.end(), std::greater<int>());
  const auto weldStart = fall == reports.end() ? fall : fall + 1;
  return {std::vector<int>(reports.begin(), weldStart), std::vector<int>(weldStart, reports.end())};
}

TEST_F(LoadProgressTest, BinaryFormatsReportSizingStepsThenReadingThenTheWeldFromZero) {
  const std::vector<float> soup = soupOf(20000);
  MeshBytes version2 = MeshBytes().putInts({2, 12, 60000, 180000, 0});
  for (int32_t i = 0; i < 60000; ++i) version2.put(i);
  MeshBytes stl = MeshBytes().zeros(80).put(uint32_t{20000});
  for (size_t t = 0; t < 20000; ++t) {
    stl.zeros(12);
    for (int k = 0; k < 9; ++k) stl.put(soup[9 * t + k]);
    stl.zeros(2);
  }
  for (float value : soup) version2.put(value);

  for (const auto& [name, bytes] : {std::pair{"progress.trvmesh", version2.str()}, {"progress.stl", stl.str()}}) {
    const auto [reading, welding] = splitAtFallBack(loadReports(name, bytes));
    ASSERT_GE(reading.size(), 5u) << name;
    EXPECT_EQ(std::vector<int>(reading.begin(), reading.begin() + 5), (std::vector<int>{5, 10, 15, 19, 20})) << name;
    EXPECT_LT(reading.back(), 100) << name;
    // 60000 vertices: the weld reports about 120 times, halved to 0..49.
    EXPECT_GT(welding.size(), 100u) << name;
    EXPECT_TRUE(std::is_sorted(welding.begin(), welding.end())) << name;
    EXPECT_LE(welding.back(), 49) << name;
  }
}

TEST_F(LoadProgressTest, TextFormatsReportTheShareOfBytesRead) {
  std::string obj;
  for (int i = 0; i < 5000; ++i) obj += "v " + std::to_string(i) + " 0 0\n";
  obj += "f 1 2 3\n";
  const auto [reading, welding] = splitAtFallBack(loadReports("progress.obj", obj));
  // One report per 1000 lines: the bytes up to the end of that line.
  std::vector<int> expected;
  size_t end = 0;
  for (int line = 1; (end = obj.find('\n', end) + 1) != 0; ++line) {
    if (line % 1000 == 0) expected.push_back(int(end * 100 / obj.size()));
  }
  EXPECT_EQ(reading, expected);
  EXPECT_FALSE(welding.empty());
}

TEST_F(LoadProgressTest, ImportsReportOnlyTheWeldFrom1000VerticesOn) {
  for (const auto& [triangles, reported] : {std::pair{300, false}, {20000, true}}) {
    const std::vector<float> soup = soupOf(triangles);
    SharedJSMesh mesh;
    std::vector<int> reports;
    ASSERT_NO_THROW(importTriangleSoup(soup.data(), soup.size(), false, &mesh, [&](int p) { reports.push_back(p); }));
    EXPECT_EQ(!reports.empty(), reported);
    EXPECT_TRUE(std::all_of(reports.begin(), reports.end(), [](int p) { return p >= 0 && p <= 49; }));
  }
}

// The message of the OperationError that `body` throws on a new mesh (any
// other exception escapes to the test); "no failure" when it throws none.
// What the readers print on the way is dropped.
std::string operationFailure(const std::function<void(SharedJSMesh*)>& body) {
  std::string failure = "no failure";
  stderrOf([&] {
    SharedJSMesh mesh;
    try {
      body(&mesh);
    } catch (const OperationError& error) {
      failure = error.what();
    }
  });
  return failure;
}

std::string writtenFile(const std::string& name, const std::string& bytes) {
  const std::string path = uniqueTempPath(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

using BodyFailureTest = LoadProgressTest;

TEST_F(BodyFailureTest, EachBodyThrowsItsMessageAsAnOperationError) {
  const std::string missing = uniqueTempPath("missing.stl");
  const auto load = [](const std::string& path) {
    return [path](SharedJSMesh* mesh) { loadMeshFile(path, true, 0, mesh, nullptr); };
  };
  const auto loadTrv = [](const std::string& path) {
    return [path](SharedJSMesh* mesh) { loadTrvMesh(path, 68, 0, true, mesh, nullptr); };
  };
  float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  TempJSMesh triangle;
  triangle.positions = corners;
  triangle.floatCount = 9;
  const auto exportTo = [&triangle](const std::string& path) {
    return [&triangle, path](SharedJSMesh*) { exportMeshFile(triangle, path, 0); };
  };
  const struct {
    const char* name;
    std::function<void(SharedJSMesh*)> body;
    std::string message;
  } rows[] = {
      {"load, no such file", load(missing), "FILE_NOT_FOUND " + missing},
      {"load, unknown extension", load(writtenFile("mesh.ply", "ply\n")), "File not known error"},
      {"load, reader failure", load(writtenFile("bad.obj", "v 0 0\n")), "readOBJ error"},
      {"load, no triangles", load(writtenFile("vertex.obj", "v 0 0 0\n")), "stl empty"},
      {"loadTRV, no such file", loadTrv(missing), "FILE_NOT_FOUND " + missing},
      {"loadTRV, reader failure", loadTrv(writtenFile("empty.trv", "")), "readTrvBin error"},
      {"import, no vertices", [](SharedJSMesh* mesh) { importIndexedMesh(TempJSMesh(), true, mesh, nullptr); },
       "stl empty"},
      {"importRaw, no whole vertex",
       [&corners](SharedJSMesh* mesh) { importTriangleSoup(corners, 2, true, mesh, nullptr); }, "stl empty"},
      {"export, unknown extension", exportTo(uniqueTempPath("mesh.ply")), "File not known error"},
      {"export, binary mesh that cannot be created", exportTo(missing + "/mesh.bin"), "Unable to write file"},
      {"export, OBJ that cannot be written", exportTo(missing + "/mesh.obj"), "test error"},
  };
  for (const auto& row : rows) EXPECT_EQ(operationFailure(row.body), row.message) << row.name;
}

}  // namespace

}  // namespace volcore
