// The machine's endpoints, their roles, and who listens for changes.
#pragma once

#include <mmdeviceapi.h>

#include <array>
#include <memory>
#include <vector>

#include "sound/endpoint.h"

namespace standin::sound {

using EndpointPtr = std::shared_ptr<SimulatedEndpoint>;

inline constexpr std::array<Role, 3> kRoles = {Role::kConsole, Role::kMultimedia, Role::kCommunications};

inline EDataFlow DataFlowOf(Flow flow) { return flow == Flow::kRender ? eRender : eCapture; }

// Under the kernel's lock.
/// In any state, in the order of adding.
const std::vector<EndpointPtr>& AllEndpoints();
std::vector<EndpointPtr> ActiveEndpoints(Flow flow);
/// Null when there is none.
EndpointPtr DefaultEndpoint(Flow flow, Role role);

// These wait for the listeners, so they are called without the kernel's lock.
enum class Announcement { kStateChange, kArrival, kRemoval };
void Plug(SimulatedEndpoint& endpoint, EndpointState state, Announcement announcement);
void AssignRole(SimulatedEndpoint& endpoint, Role role);

/// No reference is taken. Once RemoveListener has returned, the listener is not being called.
void AddListener(IMMNotificationClient* listener);
bool RemoveListener(IMMNotificationClient* listener);

}  // namespace standin::sound
