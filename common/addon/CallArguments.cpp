/*
 * Reads JS numbers into range-checked integers and finite floats, compares each buffer argument's
 * byte length from the start of a call with its state after the entry read its arguments, and
 * keeps the bytes of a JS buffer for a job on another thread. The length checks share
 * BufferByteLength: CallBufferLengths uses it once when built and again, through BufferLostSince,
 * in LostBuffer. HeldBytes reaches V8's backing store through the Node-API handle. It holds that
 * store when the store's memory is fixed and covers the reported range, and copies the bytes
 * otherwise.
 */
#include "addon/CallArguments.h"

#include <v8.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

std::optional<double> WholeNumberIn(const Napi::Value& value, double low, double high) {
  const double number = value.As<Napi::Number>().DoubleValue();
  // The negated test also refuses NaN, for which every comparison is false, and a finite range
  // refuses the infinities. trunc refuses fractions: 3.5 is in range but truncates to 3.
  if (!(number >= low && number <= high) || std::trunc(number) != number) return std::nullopt;
  return number;
}

std::optional<int32_t> WholeInt32(const Napi::Value& value) {
  const std::optional<double> number = WholeNumberIn(value, INT32_MIN, INT32_MAX);
  if (!number) return std::nullopt;
  // Exact, since the value is whole and within the int32 range.
  return static_cast<int32_t>(*number);
}

std::optional<int32_t> TruncatedInt32(const Napi::Value& value) {
  // Truncating before the range test lets -0.9 read 0 and 2147483647.5 read 2147483647, while NaN
  // fails both comparisons.
  const double number = std::trunc(value.As<Napi::Number>().DoubleValue());
  if (!(number >= INT32_MIN && number <= INT32_MAX)) return std::nullopt;
  return static_cast<int32_t>(number);
}

std::optional<uint32_t> Whole32(const Napi::Value& value) {
  const std::optional<double> number = WholeNumberIn(value, INT32_MIN, UINT32_MAX);
  if (!number) return std::nullopt;
  // Goes through int64_t, which holds all of -2^31 to 2^32 - 1. Narrowing a negative double
  // straight to uint32_t is undefined, while int64_t to uint32_t wraps modulo 2^32, so -1 becomes
  // 4294967295.
  return static_cast<uint32_t>(static_cast<int64_t>(*number));
}

bool IsDetachedBuffer(const Napi::Value& value) {
  if (value.IsArrayBuffer()) return value.As<Napi::ArrayBuffer>().IsDetached();
  if (value.IsTypedArray()) return value.As<Napi::TypedArray>().ArrayBuffer().IsDetached();
  if (value.IsDataView()) return value.As<Napi::DataView>().ArrayBuffer().IsDetached();
  return false;
}

std::optional<float> FiniteFloat(const Napi::Value& value) {
  const float number = value.As<Napi::Number>().FloatValue();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

std::string NotFiniteMessage(const std::string& what) { return "the " + what + " is not a finite number"; }

std::string NotFiniteCoordinateMessage(const std::string& what) {
  return "the " + what + " has a coordinate that is not a finite number";
}

std::optional<size_t> BufferByteLength(const Napi::Value& value) {
  if (value.IsArrayBuffer()) return value.As<Napi::ArrayBuffer>().ByteLength();
  if (value.IsTypedArray()) return value.As<Napi::TypedArray>().ByteLength();
  if (value.IsDataView()) return value.As<Napi::DataView>().ByteLength();
  return std::nullopt;
}

const char* BufferLostSince(const Napi::Value& buffer, size_t seenBytes) {
  if (IsDetachedBuffer(buffer)) return kDetachedBufferMessage;
  // Detached is tested first: a detached buffer reads 0 bytes and would otherwise be reported as
  // shrunk.
  if (BufferByteLength(buffer).value_or(0) < seenBytes) return kShrunkBufferMessage;
  return nullptr;
}

CallBufferLengths::CallBufferLengths(const Napi::CallbackInfo& info) {
  // One entry per argument in index order, so LostBuffer can pair them by index with the same
  // call.
  for (size_t i = 0; i < info.Length(); ++i) lengths_.push_back(BufferByteLength(info[i]));
}

const char* CallBufferLengths::LostBuffer(const Napi::CallbackInfo& info) const {
  // Bounded by both counts, so a call with fewer arguments is never indexed past its end.
  for (size_t i = 0; i < lengths_.size() && i < info.Length(); ++i) {
    if (!lengths_[i]) continue;
    // The first lost buffer in argument order decides the message.
    if (const char* lost = BufferLostSince(info[i], *lengths_[i])) return lost;
  }
  return nullptr;
}

namespace {

// The V8 handle behind a Node-API value: Node makes a napi_value of a
// v8::Local's handle pointer and back by copying its bits, and this is that
// copy. Only the backing store of a buffer is taken through it.
v8::Local<v8::Value> v8ValueOf(napi_value value) {
  v8::Local<v8::Value> local;
  // The build fails if the sizes differ, so the copy never reads past the napi_value.
  static_assert(sizeof(local) == sizeof(value), "a napi_value holds a V8 handle");
  std::memcpy(static_cast<void*>(&local), &value, sizeof(value));
  return local;
}

// The store of a buffer may be held when its memory stays where it is for
// the store's whole life and is the memory that Node-API reported.
bool storeHolds(const v8::BackingStore& store, const void* data, size_t size) {
  if (store.IsResizableByUserJavaScript()) return false;
  // With no bytes to read, any pointer Node-API gave is acceptable.
  if (size == 0) return true;
  const auto* begin = static_cast<const unsigned char*>(store.Data());
  const auto* first = static_cast<const unsigned char*>(data);
  // The reported range must lie wholly inside the store. A view at offset 16 of 8 bytes over a
  // 32-byte store passes (16 + 8 <= 32); 20 bytes at that offset would not, and is copied.
  return begin != nullptr && first >= begin && first + size <= begin + store.ByteLength();
}

}  // namespace

HeldBytes::HeldBytes(std::shared_ptr<const void> store, bool holdStore, const void* data, size_t size) : size_(size) {
  if (holdStore) {
    owner_ = std::move(store);
    // data_ stays the pointer Node-API reported; owner_ only keeps the memory under it alive.
    data_ = data;
  } else {
    const auto* bytes = static_cast<const unsigned char*>(data);
    auto copy = std::make_shared<std::vector<unsigned char>>(bytes, bytes + size);
    // The pointer is taken before the move. Moving the shared_ptr leaves the vector, and its
    // storage, where it is.
    data_ = copy->data();
    owner_ = std::move(copy);
  }
}

HeldBytes HeldBytes::OfArrayBuffer(const Napi::Value& buffer) {
  Napi::ArrayBuffer arrayBuffer = buffer.As<Napi::ArrayBuffer>();
  const void* data = arrayBuffer.Data();
  const size_t size = arrayBuffer.ByteLength();
  std::shared_ptr<v8::BackingStore> store = v8ValueOf(buffer).As<v8::ArrayBuffer>()->GetBackingStore();
  const bool holdStore = storeHolds(*store, data, size);
  return HeldBytes(std::move(store), holdStore, data, size);
}

HeldBytes HeldBytes::OfView(const Napi::Value& view) {
  const Napi::Env env = view.Env();
  bool isView = false;
  // A failed Node-API call throws its error through the macro, or in builds without C++ exceptions
  // returns an empty HeldBytes.
  NAPI_THROW_IF_FAILED(env, napi_is_buffer(env, view, &isView), {});
  if (!isView) NAPI_THROW(Napi::TypeError::New(env, "A typed array was expected"), {});
  // The view's buffer first: a small typed array keeps its bytes inside the
  // object until its buffer is asked for, and then moves them out.
  std::shared_ptr<v8::BackingStore> store = v8ValueOf(view).As<v8::ArrayBufferView>()->Buffer()->GetBackingStore();
  void* data = nullptr;
  size_t size = 0;
  NAPI_THROW_IF_FAILED(env, napi_get_buffer_info(env, view, &data, &size), {});
  // The view's pointer already includes its offset, so the range check compares it against the
  // whole store.
  const bool holdStore = storeHolds(*store, data, size);
  return HeldBytes(std::move(store), holdStore, data, size);
}
