#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varadid {

/// The "eap->" keys of the parameter text: how a mobile platform's audio devices are opened.
struct EapParams {
  int32_t isandroid = 1;
  int32_t androidmediajni = 1;
  int32_t androidopensles = 0;
  int32_t androidvendorsdk = 0;
  int32_t usehardaec = 0;
  int32_t audioloudmode = 3;
  int32_t inputloudstreamtype = -127;
  int32_t outputloudstreamtype = 0;
  int32_t audioearmode = 3;
  int32_t inputearstreamtype = -127;
  int32_t outputearstreamtype = 0;
  int32_t audiohdmode = 0;
  int32_t inputhdstreamtype = 1;
  int32_t outputhdstreamtype = 3;

  bool operator==(const EapParams&) const = default;
};

/// The "apip->" keys: which processing to use.
struct ApipParams {
  int32_t usemoduleaec = 0;
  int32_t usebuildinvoiceprocess = 0;
  int32_t usescrapreduction = 0;

  bool operator==(const ApipParams&) const = default;
};

/// The "edep->" keys: echo delay estimation.
struct EdepParams {
  int32_t disabledelayestimate = 0;
  int32_t delayconservecnt = 16;
  int32_t delayestimatelength = 200;
  int32_t delayestimatelookahead = 15;
  int32_t decalcintervalms = 1000;
  int32_t destablecnt = 8;
  int32_t robustvalidation = 1;
  int32_t rvallowoffset = 6;

  bool operator==(const EdepParams&) const = default;
};

/// The "acp->" keys: echo suppression and comfort noise.
struct AcpParams {
  int32_t filterlengthmode = 1;
  int32_t disableechosuppress = 0;
  int32_t nlpoverdrive = 2;
  int32_t disableeshighband = 0;
  int32_t eshighbandstartband = 32;
  int32_t disablecomfortnoise = 0;
  int32_t disablecnhighband = 0;
  float cnhighbandscale = 0.4f;

  bool operator==(const AcpParams&) const = default;
};

/// The records of the process. They are kept but steer nothing; the last two start with every field 0.
extern EapParams gEapParams;
extern ApipParams gApipParams;
extern EdepParams gEdepParams;
extern AcpParams gAcpParams;

/// Reads "key=value" entries separated by commas. White space and zero bytes count nowhere, the last of a repeated key
/// wins and unknown keys are ignored. `eap` and `apip` return to their defaults first; `edep` and `acp` keep the fields
/// that the text does not name.
void ParseEchoParamText(std::string_view text, EapParams* eap, ApipParams* apip, EdepParams* edep, AcpParams* acp);

/// Prints every field, one a line, as a text that ParseEchoParamText reads back.
std::string FormatEchoParamText(const EapParams& eap, const ApipParams& apip, const EdepParams& edep,
                                const AcpParams& acp);

/// `*length` gives the size of `buffer` and receives that of the text, which is copied, unterminated, only if it fits.
void FormatEchoParamTextToBuffer(char* buffer, unsigned* length, const EapParams& eap, const ApipParams& apip,
                                 const EdepParams& edep, const AcpParams& acp);

}  // namespace varadid
