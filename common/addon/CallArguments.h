// What an entry reads from a call beyond the types the checker saw: numbers
// that must be whole numbers in range or finite, buffers that were detached
// or shrunk before their bytes were taken, and the bytes of a JS buffer that
// a queued job reads after the entry has returned.
#pragma once

#include <napi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The value of a JS number that is a whole number from `low` to `high`; none
// for NaN, an infinity, a fraction or a number outside the range. A value
// that is not a number throws the Node-API error.
std::optional<double> WholeNumberIn(const Napi::Value& value, double low, double high);

// A JS number that is a whole number of 32 signed bits; none otherwise.
std::optional<int32_t> WholeInt32(const Napi::Value& value);

// A JS number read as a 32-bit signed integer as Node-API's Int32Value reads
// it, a fraction cut toward zero (2.7 reads 2), when the cut value fits 32
// signed bits; none for NaN, infinities and wider numbers, which the
// conversion would wrap into an unrelated value (2^32 + 1 into 1).
std::optional<int32_t> TruncatedInt32(const Napi::Value& value);

// A JS number read as an unsigned 32-bit integer (ToUint32) when it is a
// whole number that fits 32 bits, signed or unsigned (-2^31 to 2^32 - 1): 257
// reads 257 and -1 reads 4294967295, as ToUint32 gives them. None for NaN,
// infinities, fractions and wider numbers, which ToUint32 would wrap into an
// unrelated value (2^32 + 1 into 1).
std::optional<uint32_t> Whole32(const Napi::Value& value);

// A JS number narrowed to a 32-bit float when that float is a finite
// number; none for NaN, the infinities and numbers beyond the float range
// (1e39 narrows to an infinity). A value that is not a number throws the
// Node-API error.
std::optional<float> FiniteFloat(const Napi::Value& value);

// The refusal of a float argument that is not finite: "the " + what + " is
// not a finite number".
std::string NotFiniteMessage(const std::string& what);
// The same for a point or vector argument: "the " + what + " has a
// coordinate that is not a finite number".
std::string NotFiniteCoordinateMessage(const std::string& what);

// Whether the value is an ArrayBuffer that was detached (transferred away),
// or a view (typed array, DataView) of one. Such a buffer reads as empty: an
// entry takes its buffers' bytes after every plain value of the call has
// been read (a getter or Proxy among them may transfer a buffer of the call)
// and refuses the call when one is detached then, rather than answer over an
// empty mesh.
bool IsDetachedBuffer(const Napi::Value& value);
// The message a queued job refuses such a call with.
inline constexpr const char* kDetachedBufferMessage = "a buffer of the call was detached before it was read";
// The message for a buffer argument that holds fewer bytes than when the
// call began: a getter or Proxy of another argument shrank its resizable
// ArrayBuffer, which would leave a part of a mesh, or none, to read.
inline constexpr const char* kShrunkBufferMessage = "a buffer of the call was shrunk before it was read";

// The bytes an ArrayBuffer holds or a view sees (0 once detached or, for a
// view, once its buffer shrank below it); none for a value that is no buffer.
std::optional<size_t> BufferByteLength(const Napi::Value& value);
// kDetachedBufferMessage when the buffer is detached, kShrunkBufferMessage
// when it holds fewer than `seenBytes`, the bytes it held when the entry saw
// it; null otherwise.
const char* BufferLostSince(const Napi::Value& buffer, size_t seenBytes);

// The byte lengths of a call's buffer arguments (ArrayBuffers and views),
// taken when the call begins, before any argument is read: none of these
// reads runs JS. After the entry has taken its buffers' bytes, LostBuffer
// tells whether one was detached or shrunk meanwhile, and the call is
// refused as for a detached buffer.
class CallBufferLengths {
 public:
  explicit CallBufferLengths(const Napi::CallbackInfo& info);

  // kDetachedBufferMessage or kShrunkBufferMessage when a buffer argument of
  // `info` (the same call) is detached or holds fewer bytes than at the
  // start; null when every one is as it was.
  const char* LostBuffer(const Napi::CallbackInfo& info) const;

 private:
  // One entry per argument: its byte length, or none for a value that is no
  // buffer.
  std::vector<std::optional<size_t>> lengths_;
};

// The bytes of a JS ArrayBuffer, or those a view (typed array, DataView, Node
// Buffer) sees from its offset, as they are at the call, for a job that reads
// them on another thread after the entry returned. They are not copied: the
// buffer's memory (V8's backing store, which every ArrayBuffer over it shares)
// is held until the HeldBytes is destroyed, so a transfer or detach of the
// buffer in the meantime moves the memory to another owner but never frees
// it. The caller must still not write to the buffer while the job runs: the
// job would read the new bytes. A buffer that JS may shrink (a resizable
// ArrayBuffer, whose shrinking unmaps memory) is copied instead. Made on the
// JS thread; may be destroyed on any thread.
class HeldBytes {
 public:
  HeldBytes() = default;

  // A value that is not an ArrayBuffer (or not a view) throws the Node-API
  // error; a detached buffer holds no bytes. Data() is the pointer Node-API
  // gives for the buffer (null or not when it holds no bytes).
  static HeldBytes OfArrayBuffer(const Napi::Value& buffer);
  static HeldBytes OfView(const Napi::Value& view);

  const void* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  // Holds the store (the memory at data) or, unless holdStore, a copy of
  // the size bytes at data.
  HeldBytes(std::shared_ptr<const void> store, bool holdStore, const void* data, size_t size);

  // The backing store of the buffer, or the copy of its bytes.
  std::shared_ptr<const void> owner_;
  const void* data_ = nullptr;
  size_t size_ = 0;
};
