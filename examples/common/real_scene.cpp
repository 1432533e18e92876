#include "common/scene.h"

namespace example {

std::unique_ptr<Scene> Scene::Make(const Script& /*script*/) { return std::make_unique<Scene>(); }

}  // namespace example
