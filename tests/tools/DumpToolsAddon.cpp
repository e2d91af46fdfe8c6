// Test-only addon: the dump programs' parsers run in this process on bytes
// from JS and end as the programs do (dumpLoadedFile), so that the long
// tables of truncated and hostile files start no process per file.
#include <napi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cxdlpdump/CxdlpParser.h"
#include "dumpkit/DumpProgram.h"
#include "przdump/PrzParser.h"

namespace {

// przdump as it runs where no out/ folder exists: no frame is written.
dumpkit::ParseOutcome parsePrzWithoutFrames(dumpkit::FileCursor* cursor, FILE* out) {
  return przdump::parsePrzFile(cursor, out, nullptr);
}

// A stream into memory whose text is read once it is closed.
class MemoryStream {
 public:
  MemoryStream() : file_(open_memstream(&text_, &size_)) {
    if (file_ == nullptr) throw std::bad_alloc();
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  ~MemoryStream() {
    close();
    std::free(text_);
  }

  FILE* file() const { return file_; }

  // The text written, as a JS string of its bytes (Latin-1).
  Napi::Value closeAndRead(Napi::Env env) {
    close();
    napi_value text;
    NAPI_THROW_IF_FAILED(env, napi_create_string_latin1(env, text_, size_, &text), Napi::Value());
    return Napi::Value(env, text);
  }

 private:
  void close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

  char* text_ = nullptr;
  size_t size_ = 0;
  FILE* file_;
};

// dump(program, bytes) -> {status, stdout, stderr}: what "przdump" or
// "cxdlpdump" prints and exits with for a file of those bytes.
Napi::Value Dump(const Napi::CallbackInfo& info) {
  const Napi::Env env = info.Env();
  const std::string program = info[0].As<Napi::String>();
  const dumpkit::DumpParser parse = program == "przdump"     ? parsePrzWithoutFrames
                                    : program == "cxdlpdump" ? cxdlpdump::parseCxdlpFile
                                                             : nullptr;
  if (parse == nullptr) throw Napi::TypeError::New(env, "unknown program " + program);
  // A copy of the bytes' own size (one byte for none, as a program reading
  // an empty file has), so that the sanitizer sees any read past the end.
  const Napi::Uint8Array bytes = info[1].As<Napi::Uint8Array>();
  std::vector<uint8_t> file(std::max<size_t>(bytes.ByteLength(), 1));
  std::copy_n(bytes.Data(), bytes.ByteLength(), file.begin());

  dumpkit::FileCursor cursor;
  dumpkit::fileCursorInitBytes(&cursor, file.data(), bytes.ByteLength());
  MemoryStream out, err;
  const int status = dumpkit::dumpLoadedFile(&cursor, parse, out.file(), err.file());
  Napi::Object result = Napi::Object::New(env);
  result.Set("status", status);
  result.Set("stdout", out.closeAndRead(env));
  result.Set("stderr", err.closeAndRead(env));
  return result;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("dump", Napi::Function::New(env, Dump, "dump"));
  return exports;
}

}  // namespace

NODE_API_MODULE(dumptools, Init)
