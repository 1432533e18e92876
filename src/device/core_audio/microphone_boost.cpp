#include "device/core_audio/microphone_boost.h"

#include <string_view>

#include "device/core_audio/endpoint.h"

namespace vozerididozirar {
namespace {

bool IsBoostName(const wchar_t* name) {
  constexpr std::wstring_view kEnglish = L"microphone boost";
  constexpr std::wstring_view kChinese = L"麦克风加强";
  return name != nullptr && (name == kEnglish || name == kChinese);
}

}  // namespace

HRESULT MicrophoneBoost::Traced(HRESULT result, const char* format, auto... args) const {
  if (FAILED(result)) trace_.Error(format, args..., result);
  return result;
}

int32_t MicrophoneBoost::Find(IMMDevice& microphone) {
  found_ = false;
  ComPtr<IDeviceTopology> topology;
  ComPtr<IConnector> plug;
  ComPtr<IConnector> jack;
  ComPtr<IPart> part;
  HRESULT result = Activate(microphone, topology);
  if (SUCCEEDED(result)) result = topology->GetConnector(0, plug.Receive());
  if (SUCCEEDED(result)) result = plug->GetConnectedTo(jack.Receive());
  if (SUCCEEDED(result)) result = jack.As(part);
  if (SUCCEEDED(result)) result = FindBoostPart(*part, /*follow_outgoing=*/true, /*cross_connector=*/true);
  return CheckHResult(trace_, result);
}

int32_t MicrophoneBoost::Set(bool on) {
  if (!found_) return -1;
  float min_db = 0;
  float max_db = 0;
  float step_db = 0;
  HRESULT result =
      Traced(control_->GetLevelRange(0, &min_db, &max_db, &step_db), "Could get mic boost value range: hr = 0x%08x");
  if (FAILED(result)) return -1;

  result = Traced(control_->SetLevelUniform(on ? (max_db - min_db) * 0.5f : min_db, nullptr),
                  on ? "Could not set mic boost value to mid level: hr = 0x%08x"
                     : "Could not set mic boost value to minimum(=> disable boost): hr = 0x%08x");
  if (FAILED(result)) return -1;
  on_ = on;
  return 0;
}

void MicrophoneBoost::Reset() {
  control_.Reset();
  found_ = false;
  on_ = false;
}

HRESULT MicrophoneBoost::FindBoostPart(IPart& part, bool follow_outgoing, bool cross_connector) {
  HRESULT result = AdoptIfBoost(part);
  if (SUCCEEDED(result)) result = WalkNeighbours(part, follow_outgoing);
  if (SUCCEEDED(result) && cross_connector) result = WalkAcrossConnector(part, follow_outgoing);
  return result;
}

HRESULT MicrophoneBoost::AdoptIfBoost(IPart& part) {
  ComPtr<IAudioVolumeLevel> control;
  HRESULT result = part.Activate(CLSCTX_ALL, __uuidof(IAudioVolumeLevel), control.ReceiveVoid());
  if (result == E_NOINTERFACE) return S_OK;
  if (FAILED(result)) {
    trace_.Info("Unexpected failure trying to activate IAudioVolumeLevel: hr = 0x%08x", result);
    return result;
  }

  TaskMemory<wchar_t> name;
  result = Traced(part.GetName(name.Receive()), "Could not get part name: hr = 0x%08x");
  if (FAILED(result) || !IsBoostName(name.get())) return result;

  // Writing the level back proves that the control can be set.
  float level_db = 0;
  result = Traced(control->GetLevel(0, &level_db), "Could get current mic boost value : hr = 0x%08x");
  if (FAILED(result)) return result;
  result = Traced(control->SetLevelUniform(level_db, nullptr),
                  "Could not set mic boost value to current level: %0.2f,hr = 0x%08x", level_db);
  if (FAILED(result)) return result;

  control_ = std::move(control);
  found_ = true;
  return S_OK;
}

HRESULT MicrophoneBoost::WalkNeighbours(IPart& part, bool follow_outgoing) {
  ComPtr<IPartsList> neighbours;
  HRESULT result =
      follow_outgoing ? part.EnumPartsOutgoing(neighbours.Receive()) : part.EnumPartsIncoming(neighbours.Receive());
  if (result == E_NOTFOUND) {
    trace_.Info("reached the end of the parts tree\n");
    return S_OK;
  }
  if (FAILED(result)) return Traced(result, "Couldn't enum next parts: hr = 0x%08x\n");

  UINT count = 0;
  result = Traced(neighbours->GetCount(&count), "Couldn't get count of follow parts: hr = 0x%08x");
  for (UINT i = 0; SUCCEEDED(result) && i < count; ++i) {
    ComPtr<IPart> next;
    result = Traced(neighbours->GetPart(i, next.Receive()),
                    "Couldn't get part #%u (0-based) of %u (1-based) hr = 0x%08x\n", i, count);
    if (FAILED(result)) break;
    result = Traced(FindBoostPart(*next, /*follow_outgoing=*/true, /*cross_connector=*/true),
                    "Couldn't walk tree on part #%u (0-based) of %u (1-based) hr = 0x%08x\n", i, count);
  }
  return result;
}

HRESULT MicrophoneBoost::WalkAcrossConnector(IPart& part, bool follow_outgoing) {
  ComPtr<IConnector> near_side;
  HRESULT result = part.QueryInterface(__uuidof(IConnector), near_side.ReceiveVoid());
  if (result == E_NOINTERFACE) return S_OK;
  if (FAILED(result)) return Traced(result, "Unexpected failure getting the connector on the endpoint: hr = 0x%08x");

  ComPtr<IConnector> far_side;
  result = near_side->GetConnectedTo(far_side.Receive());
  if (result == E_NOTFOUND) return S_OK;
  if (FAILED(result)) return Traced(result, "Couldn't get the connector on the upstream device: hr = 0x%08x");

  ComPtr<IPart> far_part;
  result = Traced(far_side.As(far_part), "Couldn't get the part on the other side: hr = 0x%08x");
  if (FAILED(result)) return result;
  // Not across again, which would lead straight back.
  return Traced(FindBoostPart(*far_part, follow_outgoing, /*cross_connector=*/false),
                "Couldn't walk the tree: hr = 0x%08x");
}

}  // namespace vozerididozirar
