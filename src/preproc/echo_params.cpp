/*
 * Converts four records of audio settings to and from one text of comma-separated "key=value"
 * entries. Reading strips blanks, indexes the entries by key and then looks up each known field;
 * writing prints the fields in turn. Both directions walk the same field list, which keeps their
 * keys in step. The conversions touch only the records handed to them, so the global records
 * change only when a caller passes them in.
 */
#include "preproc/echo_params.h"

#include <algorithm>
#include <iterator>
#include <locale>
#include <map>
#include <sstream>

namespace varadid {

constinit EapParams gEapParams;
constinit ApipParams gApipParams;
// Each zero counts: a field left off the list would take its default from the struct, such as 16
// for `delayconservecnt`.
constinit EdepParams gEdepParams{0, 0, 0, 0, 0, 0, 0, 0};
constinit AcpParams gAcpParams{0, 0, 0, 0, 0, 0, 0, 0.0f};

namespace {

/// Calls `visit(key, field)` for every field, in the order of the printed text.
void ForEachField(auto& eap, auto& apip, auto& edep, auto& acp, auto visit) {
  // Parsing passes mutable records and formatting const ones, and `auto&` accepts both. A field
  // missing from this list is neither read nor printed.
  visit("eap->isandroid", eap.isandroid);
  visit("eap->androidmediajni", eap.androidmediajni);
  visit("eap->androidopensles", eap.androidopensles);
  visit("eap->androidvendorsdk", eap.androidvendorsdk);
  visit("eap->usehardaec", eap.usehardaec);
  visit("eap->audioloudmode", eap.audioloudmode);
  visit("eap->inputloudstreamtype", eap.inputloudstreamtype);
  visit("eap->outputloudstreamtype", eap.outputloudstreamtype);
  visit("eap->audioearmode", eap.audioearmode);
  visit("eap->inputearstreamtype", eap.inputearstreamtype);
  visit("eap->outputearstreamtype", eap.outputearstreamtype);
  visit("eap->audiohdmode", eap.audiohdmode);
  visit("eap->inputhdstreamtype", eap.inputhdstreamtype);
  visit("eap->outputhdstreamtype", eap.outputhdstreamtype);

  visit("apip->usemoduleaec", apip.usemoduleaec);
  visit("apip->usebuildinvoiceprocess", apip.usebuildinvoiceprocess);
  visit("apip->usescrapreduction", apip.usescrapreduction);

  visit("edep->disabledelayestimate", edep.disabledelayestimate);
  visit("edep->delayconservecnt", edep.delayconservecnt);
  visit("edep->delayestimatelength", edep.delayestimatelength);
  visit("edep->delayestimatelookahead", edep.delayestimatelookahead);
  visit("edep->decalcintervalms", edep.decalcintervalms);
  visit("edep->destablecnt", edep.destablecnt);
  visit("edep->robustvalidation", edep.robustvalidation);
  visit("edep->rvallowoffset", edep.rvallowoffset);

  visit("acp->filterlengthmode", acp.filterlengthmode);
  visit("acp->disableechosuppress", acp.disableechosuppress);
  visit("acp->nlpoverdrive", acp.nlpoverdrive);
  visit("acp->disableeshighband", acp.disableeshighband);
  visit("acp->eshighbandstartband", acp.eshighbandstartband);
  visit("acp->disablecomfortnoise", acp.disablecomfortnoise);
  visit("acp->disablecnhighband", acp.disablecnhighband);
  visit("acp->cnhighbandscale", acp.cnhighbandscale);
}

// Blanks inside an entry go too, so "a b = 1 2" becomes "ab=12".
std::string WithoutBlanks(std::string_view text) {
  std::string stripped;
  std::ranges::remove_copy_if(text, std::back_inserter(stripped),
                              [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\0'; });
  return stripped;
}

/// The result points into `text`.
std::map<std::string_view, std::string_view> ValuesByKey(std::string_view text) {
  std::map<std::string_view, std::string_view> values;
  for (size_t start = 0; start < text.size();) {
    // Without a further comma, `find` gives `npos`, which is cut to the text's size; the last
    // entry then ends the loop.
    const size_t end = std::min(text.find(',', start), text.size());
    const std::string_view entry = text.substr(start, end - start);
    // Entries without '=' are dropped, empty ones included. Only the first '=' splits, so "a=b=c"
    // gives key "a" the value "b=c".
    if (const size_t equals = entry.find('='); equals != std::string_view::npos) {
      values[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    start = end + 1;
  }
  return values;
}

}  // namespace

void ParseEchoParamText(std::string_view text, EapParams* eap, ApipParams* apip, EdepParams* edep, AcpParams* acp) {
  // The map holds views into this string, so it must stay alive until the fields are read.
  const std::string stripped = WithoutBlanks(text);
  const auto values = ValuesByKey(stripped);
  *eap = {};
  *apip = {};
  ForEachField(*eap, *apip, *edep, *acp, [&values](std::string_view key, auto& field) {
    const auto found = values.find(key);
    if (found == values.end()) return;
    std::istringstream value{std::string(found->second)};
    value.imbue(std::locale::classic());  // The host program's locale may have another decimal mark.
    // An empty value leaves the field as it was, but one that is no number, such as "x", sets it
    // to 0. Reading stops at the first character that doesn't fit: "12x" gives 12.
    value >> field;
  });
}

std::string FormatEchoParamText(const EapParams& eap, const ApipParams& apip, const EdepParams& edep,
                                const AcpParams& acp) {
  std::ostringstream text;
  // A locale that groups digits could print 1000 as "1,000", and the comma would split the entry
  // when read back.
  text.imbue(std::locale::classic());
  const char* separator = "";
  // The separator follows the line break, so each line after the first starts with a comma.
  ForEachField(eap, apip, edep, acp, [&](std::string_view key, auto field) {
    text << separator << key << '=' << field << '\n';
    separator = ",";
  });
  return text.str();
}

void FormatEchoParamTextToBuffer(char* buffer, unsigned* length, const EapParams& eap, const ApipParams& apip,
                                 const EdepParams& edep, const AcpParams& acp) {
  if (length == nullptr) return;
  const std::string text = FormatEchoParamText(eap, apip, edep, acp);
  // An exact fit is enough, as no terminator is added. With a null buffer the caller just learns
  // the size; a result above the size passed in means that nothing was copied.
  if (buffer != nullptr && *length >= text.size()) std::ranges::copy(text, buffer);
  *length = static_cast<unsigned>(text.size());
}

}  // namespace varadid
