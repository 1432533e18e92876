#pragma once

namespace varadid {

/// The base of the interfaces that a client implements for a capture or a render, and of statistics requests.
/// The engine never deletes an object that the client made.
class IDestroy {
 public:
  virtual ~IDestroy() = default;
};

}  // namespace varadid
