// Traces the rays of pick.bench.js with Embree, one rtcIntersect1 per ray on
// one thread as a pick does, and prints the time per ray and on how many rays
// Embree meets the face the tree pick found (or misses where it missed).
// Usage: pick_embree <file>, the file written by pick.bench.js: vertex,
// triangle and ray counts (uint32), positions (3 floats each), indices (3
// int32 each), rays (origin and direction, 6 floats each), faces (int32, -1
// for a miss).
#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <vector>

namespace {

struct PickInput {
  uint32_t vertexCount = 0, triangleCount = 0, rayCount = 0;
  std::vector<float> positions;
  std::vector<uint32_t> indices;
  std::vector<float> rays;
  std::vector<int32_t> faces;
};

template <class T>
bool readArray(std::ifstream& in, std::vector<T>& values, size_t count) {
  values.resize(count);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(values.data()), std::streamsize(count * sizeof(T))));
}

bool readInput(const char* path, PickInput& input) {
  std::ifstream in(path, std::ios::binary);
  uint32_t counts[3];
  if (!in.read(reinterpret_cast<char*>(counts), sizeof counts)) return false;
  input.vertexCount = counts[0];
  input.triangleCount = counts[1];
  input.rayCount = counts[2];
  return readArray(in, input.positions, 3 * size_t{input.vertexCount}) &&
         readArray(in, input.indices, 3 * size_t{input.triangleCount}) &&
         readArray(in, input.rays, 6 * size_t{input.rayCount}) && readArray(in, input.faces, input.rayCount);
}

RTCScene buildScene(RTCDevice device, const PickInput& input) {
  RTCScene scene = rtcNewScene(device);
  RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                               3 * sizeof(float), input.vertexCount));
  std::copy(input.positions.begin(), input.positions.end(), vertices);
  auto* triangles = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                   3 * sizeof(uint32_t), input.triangleCount));
  std::copy(input.indices.begin(), input.indices.end(), triangles);
  rtcCommitGeometry(mesh);
  rtcAttachGeometry(scene, mesh);
  rtcReleaseGeometry(mesh);
  rtcCommitScene(scene);
  return scene;
}

// The face Embree meets first along ray k, -1 for none.
int32_t traceRay(RTCScene scene, const float* ray) {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRayHit query{};
  query.ray.org_x = ray[0];
  query.ray.org_y = ray[1];
  query.ray.org_z = ray[2];
  query.ray.dir_x = ray[3];
  query.ray.dir_y = ray[4];
  query.ray.dir_z = ray[5];
  query.ray.tnear = 0;
  query.ray.tfar = std::numeric_limits<float>::infinity();
  query.ray.mask = std::numeric_limits<unsigned>::max();
  query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(scene, &context, &query);
  return query.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1 : static_cast<int32_t>(query.hit.primID);
}

}  // namespace

int main(int argc, char** argv) {
  PickInput input;
  if (argc != 2 || !readInput(argv[1], input)) {
    std::fprintf(stderr, "usage: pick_embree <file written by pick.bench.js>\n");
    return 1;
  }
  RTCDevice device = rtcNewDevice(nullptr);
  const auto buildStart = std::chrono::steady_clock::now();
  RTCScene scene = buildScene(device, input);
  const auto traceStart = std::chrono::steady_clock::now();
  std::vector<int32_t> faces(input.rayCount);
  for (uint32_t k = 0; k < input.rayCount; ++k) faces[k] = traceRay(scene, &input.rays[6 * size_t{k}]);
  const auto traceEnd = std::chrono::steady_clock::now();
  uint32_t agreeing = 0;
  for (uint32_t k = 0; k < input.rayCount; ++k) agreeing += faces[k] == input.faces[k];
  const double percent = 100.0 * agreeing / std::max(input.rayCount, 1u);
  std::printf("Embree: scene built in %.1f ms; %.2f µs per ray (mean of %u, one thread, native)\n",
              std::chrono::duration<double, std::milli>(traceStart - buildStart).count(),
              std::chrono::duration<double, std::micro>(traceEnd - traceStart).count() / input.rayCount,
              input.rayCount);
  std::printf("  same face as the tree pick on %u of %u rays (%.3f %%; target >= 99.9 %%: %s)\n", agreeing,
              input.rayCount, percent, percent >= 99.9 ? "met" : "MISSED");
  rtcReleaseScene(scene);
  rtcReleaseDevice(device);
  return 0;
}
