// An endpoint's topology is one chain:
//
//   the endpoint's plug == the card's jack -> level part 0 -> ... -> the card's pin towards the system
//
// Parts are known by their place in it; the level parts have the places from 0 on.
#include <devicetopology.h>

#include <algorithm>

#include "core_audio/activation.h"

namespace standin::core_audio {
namespace {

using com::Give;
using sound::EndpointPtr;

// The two places below zero lie outside the run of level parts. The jack is directly before place
// 0, so place + 1 leads from it to the first level part without a special case.
constexpr int kPlug = -2;
constexpr int kJack = -1;

// The pin's place follows the last level part. With two level parts, at 0 and 1, it is 2; with
// none it is 0, and the jack's outgoing neighbour is then the pin itself.
int PinOf(const EndpointPtr& endpoint) { return static_cast<int>(endpoint->config().level_parts.size()); }

// Declared ahead because the two sides need each other: a list makes parts, and a part makes
// lists.
HRESULT NewPart(IPart** part, const EndpointPtr& endpoint, int place);

class VolumeLevel final : public EndpointObject<IAudioVolumeLevel> {
 public:
  VolumeLevel(EndpointPtr endpoint, int place) : EndpointObject(std::move(endpoint)), place_(place) {}

  HRESULT GetLevelRange(UINT /*channel*/, float* min_db, float* max_db, float* step_db) override {
    return Call("IAudioVolumeLevel::GetLevelRange", [&] {
      Give(min_db, part().min_db);
      Give(max_db, part().max_db);
      return Give(step_db, 1.0f);
    });
  }

  HRESULT GetLevel(UINT /*channel*/, float* level_db) override {
    return Call("IAudioVolumeLevel::GetLevel", [&] { return Give(level_db, part().level_db); });
  }

  HRESULT SetLevelUniform(float level_db, const GUID* /*context*/) override {
    return Call("IAudioVolumeLevel::SetLevelUniform", [&] {
      // A level outside the part's range is stored as the nearest limit and the call still
      // succeeds. With a range of -10 to 20, a request for 35 stores 20.
      endpoint_->SetLevelDb(place_, std::clamp(level_db, part().min_db, part().max_db));
      return S_OK;
    });
  }

 private:
  // The index is not checked here. Part::Activate makes this object only for a place that IsLevel
  // accepts, and any new way of making one must do the same.
  const LevelPart& part() const { return endpoint_->config().level_parts[place_]; }

  const int place_;
};

class OnePartList final : public EndpointObject<IPartsList> {
 public:
  OnePartList(EndpointPtr endpoint, int place) : EndpointObject(std::move(endpoint)), place_(place) {}

  HRESULT GetCount(UINT* count) override {
    return Call("IPartsList::GetCount", [&] { return Give(count, 1U); });
  }

  HRESULT GetPart(UINT index, IPart** part) override {
    // The neighbour is made when it is asked for, so parts hold no references to each other and
    // the chain exists only as place numbers.
    return Call("IPartsList::GetPart", [&] { return index == 0 ? NewPart(part, endpoint_, place_) : E_INVALIDARG; });
  }

 private:
  const int place_;
};

// The base class depends on the template arguments, so its members are reached through this->.
template <typename... MoreInterfaces>
class Part : public EndpointObject<IPart, MoreInterfaces...> {
 public:
  Part(EndpointPtr endpoint, int place)
      : EndpointObject<IPart, MoreInterfaces...>(std::move(endpoint)), place_(place) {}

  HRESULT GetName(LPWSTR* name) override {
    return this->Call("IPart::GetName", [&] {
      return com::GiveText(name, IsLevel() ? this->endpoint_->config().level_parts[place_].name : L"Connector");
    });
  }

  HRESULT EnumPartsIncoming(IPartsList** parts) override {
    return this->Call("IPart::EnumPartsIncoming", [&] {
      // Level part 0 leads back to the jack, and the pin to the last level part. The jack and the
      // plug have nothing incoming.
      return place_ > kJack ? com::Make<OnePartList>(parts, this->endpoint_, place_ - 1) : E_NOTFOUND;
    });
  }

  HRESULT EnumPartsOutgoing(IPartsList** parts) override {
    return this->Call("IPart::EnumPartsOutgoing", [&] {
      // The plug is left out although place + 1 would be the jack: that link is followed with
      // GetConnectedTo, not as a list of parts. The pin ends the chain.
      return place_ == kJack || IsLevel() ? com::Make<OnePartList>(parts, this->endpoint_, place_ + 1) : E_NOTFOUND;
    });
  }

  HRESULT Activate(DWORD /*context*/, REFIID iid, void** control) override {
    return this->Call("IPart::Activate", [&] {
      if (!IsLevel() || iid != IAudioVolumeLevel::kId) return E_NOINTERFACE;
      return com::MakeAs<VolumeLevel, IAudioVolumeLevel>(control, this->endpoint_, place_);
    });
  }

 protected:
  bool IsLevel() const { return place_ >= 0 && place_ < PinOf(this->endpoint_); }

  const int place_;
};

class Connector final : public Part<IConnector> {
 public:
  using Part::Part;

  HRESULT GetConnectedTo(IConnector** other) override {
    return Call("IConnector::GetConnectedTo", [&] {
      // Plug and jack name each other, which is how a walk crosses from the endpoint to the card.
      // The pin has a place of 0 or more and reports no partner.
      return place_ < 0 ? com::Make<Connector>(other, endpoint_, place_ == kPlug ? kJack : kPlug) : E_NOTFOUND;
    });
  }
};

HRESULT NewPart(IPart** part, const EndpointPtr& endpoint, int place) {
  // Both ends need IConnector as well as IPart. The pin must be compared by place, since its
  // number is not fixed.
  if (place < 0 || place == PinOf(endpoint)) return com::Make<Connector>(part, endpoint, place);
  return com::Make<Part<>>(part, endpoint, place);
}

class Topology final : public EndpointObject<IDeviceTopology> {
 public:
  using EndpointObject::EndpointObject;

  HRESULT GetConnector(UINT index, IConnector** connector) override {
    // A walk starts here at the plug, crosses to the jack with GetConnectedTo and goes on with
    // EnumPartsOutgoing.
    return Call("IDeviceTopology::GetConnector",
                [&] { return index == 0 ? com::Make<Connector>(connector, endpoint_, kPlug) : E_INVALIDARG; });
  }
};

}  // namespace

HRESULT NewDeviceTopology(const EndpointPtr& endpoint, void** object) {
  return com::MakeAs<Topology, IDeviceTopology>(object, endpoint);
}

}  // namespace standin::core_audio
