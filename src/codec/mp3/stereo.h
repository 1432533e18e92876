#pragma once

#include "codec/mp3/scale_factors.h"

/// Joint stereo back to left and right. The intensity positions are the right channel's scale factors, and the left
/// channel's block decides the bands. Frames in other modes are left as they are.
namespace varadid::mp3 {

void Mp3Dec_StereoMpeg1(Spectrum& left, Spectrum& right, const ScaleFactors& positions, const GranuleInfo& left_granule,
                        int used_lines, const Header& header);

void Mp3Dec_StereoLsf(Spectrum& left, Spectrum& right, const ScaleFactors& positions, const GranuleInfo& left_granule,
                      const GranuleInfo& right_granule, const ScaleFactors& limits, int used_lines,
                      const Header& header);

}  // namespace varadid::mp3
