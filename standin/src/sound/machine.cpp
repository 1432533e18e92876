/*
 * Keeps the one simulated machine: its endpoints, the default for each flow and role, and the
 * listeners for changes. Plug and AssignRole change state under the kernel's Lock while collecting
 * notifications, then release it and let Announce deliver them. Delivery happens on a separate
 * thread, and the caller waits for it to end. SoundSystem starts and clears the machine, and its
 * Add sends an active endpoint through Plug so that it is announced and can take vacant roles.
 */
#include "sound/machine.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "kernel/scheduler.h"

namespace standin::sound {
namespace {

using kernel::Lock;
using Notification = std::function<void(IMMNotificationClient&)>;
using Notifications = std::vector<Notification>;

struct Machine {
  bool has_sound_system = false;
  int64_t origin_ns = 0;  // Where the endpoints' clocks read 0.
  std::vector<EndpointPtr> endpoints;
  // Indexed by flow, then by role. A null entry means that no endpoint holds the role.
  std::array<std::array<EndpointPtr, kRoles.size()>, 2> defaults;
};

Machine& TheMachine() { return kernel::Immortal<Machine>(); }

EndpointPtr& RoleHolder(Flow flow, Role role) {
  return TheMachine().defaults.at(static_cast<size_t>(flow)).at(static_cast<size_t>(role));
}

/// The listeners run engine code, so they have a lock of their own, which is held while they are called.
class Listeners {
 public:
  Listeners() { InitializeCriticalSection(&section_); }

  // Holds the section for as long as `use` runs, so RemoveListener on another thread waits for a
  // call in progress. The result is returned by value, which is why `use` has to return something.
  auto With(const auto& use) {
    EnterCriticalSection(&section_);
    const auto result = use(listeners_);
    LeaveCriticalSection(&section_);
    return result;
  }

 private:
  CRITICAL_SECTION section_{};
  std::vector<IMMNotificationClient*> listeners_;
};

Listeners& TheListeners() { return kernel::Immortal<Listeners>(); }

DWORD NotificationThread(void* notifications) {
  // CoUninitialize must balance only a successful CoInitializeEx, so the outcome is remembered.
  const bool has_com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  for (const Notification& notify : *static_cast<const Notifications*>(notifications)) {
    // The section is entered afresh for each notification, so listeners can be added or removed
    // between two of them.
    TheListeners().With([&](const auto& listeners) {
      for (IMMNotificationClient* listener : listeners) notify(*listener);
      return true;
    });
  }
  if (has_com) CoUninitialize();
  return 0;
}

void Announce(Notifications notifications) {
  if (notifications.empty() || TheListeners().With([](const auto& listeners) { return listeners.empty(); })) return;
  // The thread gets a pointer to this function's own parameter, which stays alive because the wait
  // below has no time limit.
  const HANDLE thread = CreateThread(nullptr, 0, NotificationThread, &notifications, 0, nullptr);
  if (thread == nullptr) kernel::Misuse("cannot start the notification thread");
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

void ChangeRoleHolder(Flow flow, Role role, const EndpointPtr& endpoint, Notifications& notifications) {
  // Stores the new holder and compares it with the old in one step, so giving a role to its
  // present holder announces nothing.
  if (std::exchange(RoleHolder(flow, role), endpoint) == endpoint) return;
  // The id is copied into the notification, because it is delivered after the Lock is released.
  // Without an endpoint the id is empty, and the listener gets a null pointer.
  notifications.emplace_back([=, id = endpoint ? endpoint->id() : L""](IMMNotificationClient& listener) {
    listener.OnDefaultDeviceChanged(DataFlowOf(flow), static_cast<ERole>(role), id.empty() ? nullptr : id.c_str());
  });
}

// A role stays with its endpoint while that is active, and otherwise goes to the first that is.
void FillRoles(Flow flow, Notifications& notifications) {
  const auto& endpoints = AllEndpoints();
  // The search follows the order of adding and is done once for all roles. If speaker A held all
  // three roles and is unplugged while B is active, B gets them with three notifications. With no
  // active endpoint left, the roles become vacant.
  const auto first = std::ranges::find_if(
      endpoints, [&](const EndpointPtr& endpoint) { return endpoint->config().flow == flow && endpoint->active(); });
  for (const Role role : kRoles) {
    const EndpointPtr holder = RoleHolder(flow, role);
    if (holder && holder->active()) continue;
    ChangeRoleHolder(flow, role, first == endpoints.end() ? nullptr : *first, notifications);
  }
}

std::wstring MakeUpId(Flow flow, size_t number) {
  std::array<wchar_t, 64> id{};
  // The first endpoint, if a speaker, becomes {render}.{0000}. The number is the count of
  // endpoints of both flows so far, so made-up ids differ from one another.
  std::swprintf(id.data(), id.size(), L"{%ls}.{%04zu}", flow == Flow::kRender ? L"render" : L"capture", number);
  return id.data();
}

EndpointConfig OrdinaryEndpoint(Flow flow, std::wstring name, int rate_hz, int channels) {
  return {.flow = flow,
          .name = std::move(name),
          .mix_format = FloatMix(rate_hz, channels),
          .accepted_formats = {Pcm16(rate_hz, channels)}};
}

}  // namespace

const std::vector<EndpointPtr>& AllEndpoints() { return TheMachine().endpoints; }

std::vector<EndpointPtr> ActiveEndpoints(Flow flow) {
  std::vector<EndpointPtr> endpoints = AllEndpoints();
  std::erase_if(endpoints, [&](const EndpointPtr& one) { return one->config().flow != flow || !one->active(); });
  return endpoints;
}

EndpointPtr DefaultEndpoint(Flow flow, Role role) { return RoleHolder(flow, role); }

void Plug(SimulatedEndpoint& endpoint, EndpointState state, Announcement announcement) {
  Notifications notifications;
  {
    const Lock lock;
    endpoint.ChangeState(state);
    // Queued before FillRoles adds its own, so listeners hear of the endpoint's change before the
    // change of defaults that it causes.
    notifications.emplace_back([=, id = endpoint.id()](IMMNotificationClient& listener) {
      if (announcement == Announcement::kArrival) listener.OnDeviceAdded(id.c_str());
      if (announcement == Announcement::kRemoval) listener.OnDeviceRemoved(id.c_str());
      if (announcement == Announcement::kStateChange)
        listener.OnDeviceStateChanged(id.c_str(), static_cast<DWORD>(state));
    });
    FillRoles(endpoint.config().flow, notifications);
  }
  Announce(std::move(notifications));
}

void AssignRole(SimulatedEndpoint& endpoint, Role role) {
  Notifications notifications;
  {
    const Lock lock;
    // FillRoles would take the role from an inactive holder at the next change in that flow.
    if (!endpoint.active()) kernel::Misuse("only an active endpoint can be a default");
    ChangeRoleHolder(endpoint.config().flow, role, endpoint.shared_from_this(), notifications);
  }
  Announce(std::move(notifications));
}

void AddListener(IMMNotificationClient* listener) {
  TheListeners().With([&](auto& listeners) { return listeners.emplace_back(listener); });
  kernel::CountObjects("endpoint listener", 1);
}

bool RemoveListener(IMMNotificationClient* listener) {
  // Erases every entry for the listener. One that was added twice lowers the count by 2 and needs
  // no second removal.
  const size_t removed = TheListeners().With([&](auto& listeners) { return std::erase(listeners, listener); });
  kernel::CountObjects("endpoint listener", -static_cast<int>(removed));
  return removed > 0;
}

}  // namespace standin::sound

namespace standin {

EndpointConfig Speaker(std::wstring name, int rate_hz, int channels) {
  return sound::OrdinaryEndpoint(Flow::kRender, std::move(name), rate_hz, channels);
}

EndpointConfig Microphone(std::wstring name, int rate_hz, int channels) {
  return sound::OrdinaryEndpoint(Flow::kCapture, std::move(name), rate_hz, channels);
}

SoundSystem::SoundSystem() {
  const kernel::Lock lock;
  if (std::exchange(sound::TheMachine().has_sound_system, true)) kernel::Misuse("there is a sound system already");
  // A whole second, so that a rate's frames fall on the same periods as they would from the start of the system.
  sound::TheMachine().origin_ns = kernel::NowNs() / kernel::kNsPerSecond * kernel::kNsPerSecond;
}

SoundSystem::~SoundSystem() {
  const kernel::Lock lock;
  // Leaving the active state stops the streams, which cancels each endpoint's timer. That must
  // come before the endpoints are let go, since the timer's callback holds a bare pointer to its
  // endpoint. Listeners are not told.
  for (const auto& endpoint : sound::AllEndpoints()) endpoint->ChangeState(EndpointState::kNotPresent);
  sound::TheMachine() = {};
}

Endpoint& SoundSystem::Add(EndpointConfig config) {
  // Read before config is moved from below.
  const bool active = config.state == EndpointState::kActive;
  sound::SimulatedEndpoint* endpoint = nullptr;
  {
    const kernel::Lock lock;
    auto& endpoints = sound::TheMachine().endpoints;
    if (config.id.empty()) config.id = sound::MakeUpId(config.flow, endpoints.size());
    auto made = std::make_shared<sound::SimulatedEndpoint>(std::move(config), sound::TheMachine().origin_ns);
    // The bare pointer stays valid after the Lock is released, because the machine's list shares
    // ownership until the sound system ends.
    endpoint = endpoints.emplace_back(std::move(made)).get();
  }
  // Called outside the Lock, as Plug waits for the listeners. An endpoint added in another state
  // joins the list without an announcement and takes no role.
  if (active) sound::Plug(*endpoint, EndpointState::kActive, sound::Announcement::kArrival);
  return *endpoint;
}

}  // namespace standin
