#pragma once

namespace vozerididozirar {

/// Whether a typing key has gone down since the last call, even if it is up again. Capture passes this on with each
/// block, since key clicks reach the microphone.
bool AnyKeyPressedSinceLastPoll();

}  // namespace vozerididozirar
