// The threads that run the chunks of the parallel range helpers: one pool
// per process, started at the first threaded loop and kept until the process
// ends, so that a loop costs a wake-up instead of a thread start per chunk.
//
// The thread that starts a loop takes part in it: it runs chunks itself
// while pool threads take the others, and returns once every chunk has
// ended. A loop started inside a chunk (on a pool thread or on the starting
// thread) therefore always progresses, even with every pool thread busy, and
// loops started from several threads at once share the pool.
#pragma once

namespace volcore::parallel_detail {

// Runs runChunk(context, i) for every chunk i in [0, chunkCount), on pool
// threads and on the calling thread, each chunk under the crash guard;
// returns when all have ended, then rethrows the first exception one of
// them threw (every other chunk still runs to its end).
void runChunksOnPool(unsigned chunkCount, void (*runChunk)(void* context, unsigned chunk), void* context);

// Runs chunk(i) for every i in [0, chunkCount) as runChunksOnPool does.
template <class Chunk>
void runOnPool(unsigned chunkCount, Chunk& chunk) {
  runChunksOnPool(
      chunkCount, [](void* context, unsigned i) { (*static_cast<Chunk*>(context))(i); }, &chunk);
}

}  // namespace volcore::parallel_detail
