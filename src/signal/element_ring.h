#pragma once

#include <cstddef>
#include <cstdint>

#include "system/freed_by.h"

namespace vozerididozirar {

/// A fixed-capacity ring of equally sized elements whose read position can also move backwards. It has no lock: the
/// owner serialises all calls. Every function takes a null ring and then does nothing and returns 0.
struct ElementRing;

/// An empty, zeroed ring; null when an argument is 0 or memory runs out.
ElementRing* RingBuffer_Create(size_t capacity, size_t element_bytes);

/// Empties the ring and zeroes its storage.
void RingBuffer_Init(ElementRing* ring);

void RingBuffer_Free(ElementRing* ring);

/// Reads up to `count` elements and returns how many. With a null `data` they are copied to `destination`. Otherwise
/// `*data` tells where they are: inside the ring, valid until the next write, when they lie in one piece, else in
/// `destination`. A null `destination` reads nothing.
size_t RingBuffer_Read(ElementRing* ring, void** data, void* destination, size_t count);

/// Writes as many of `count` elements as fit and returns how many.
size_t RingBuffer_Write(ElementRing* ring, const void* source, size_t count);

/// Skips elements, or for a negative count makes old ones readable again. Returns the move that was possible.
int RingBuffer_MoveReadPos(ElementRing* ring, int count);

size_t RingBuffer_AvailableRead(const ElementRing* ring);
size_t RingBuffer_AvailableWrite(const ElementRing* ring);

using ScopedElementRing = FreedBy<ElementRing, RingBuffer_Free>;

}  // namespace vozerididozirar
