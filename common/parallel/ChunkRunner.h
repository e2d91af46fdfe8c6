// The process's one pool of helper threads, shared by every addon that loads
// this library, and the parallel loop over chunks that runs on it.
//
// The thread that starts a loop takes part in it: it runs chunks itself
// while helpers take the others, and returns once every chunk has ended. A
// loop started inside a chunk (on a helper or on the starting thread)
// therefore always progresses, even with every helper busy, and loops
// started from several threads at once share the helpers. Chunks are claimed
// in index order, so a loop with one thread runs them 0, 1, 2 ...
//
// The pool has threadCount() - 1 helpers, started at the first loop and kept
// until the process ends.
#pragma once

#define PARALLEL_API __attribute__((visibility("default")))

namespace parallel {

// Runs one chunk; it must not throw (catch inside and carry the failure).
using ChunkFunction = void (*)(void* context, unsigned chunk) noexcept;

// Runs runChunk(context, i) for every chunk i in [0, chunkCount), on the
// helpers and on the calling thread; returns when all have ended.
PARALLEL_API void runChunks(unsigned chunkCount, ChunkFunction runChunk, void* context);

// Runs chunk(i) for every i in [0, chunkCount) as runChunks does; chunk must
// not let an exception out.
template <class Chunk>
void forEachChunk(unsigned chunkCount, Chunk& chunk) {
  runChunks(
      chunkCount, [](void* context, unsigned i) noexcept { (*static_cast<Chunk*>(context))(i); }, &chunk);
}

// How many threads the process's loops run on, the starting thread
// included: the CPUs the process may run on (its affinity mask), fewer where
// its cgroup caps its CPU time (cgroup v2 cpu.max, quota over period rounded
// up), or the count set in the environment variable VOLCORE_THREADS (a whole
// number from 1 to the CPUs of the mask). Read once, at the first call.
PARALLEL_API unsigned threadCount();

// The parts of threadCount(), apart for tests.

// The CPUs allowed by the text of a cpu.max file ("<quota> <period>"), or 0
// when it sets no limit ("max <period>") or cannot be read.
PARALLEL_API unsigned cpusOfCpuMax(const char* text);

// The count for `cpus` CPUs in the affinity mask, a cgroup limit of
// `quotaCpus` CPUs (0: none) and the override's text (null: none); an
// override that is not a whole number from 1 up is ignored.
PARALLEL_API unsigned threadCountFor(unsigned cpus, unsigned quotaCpus, const char* override);

}  // namespace parallel
