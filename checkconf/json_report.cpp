// The checker's JSON output: one object with the values, the answers and
// the warnings.
#include "checkconf/settings_check.h"
#include "tools/dns_query.h"
#include "tools/json_writer.h"

namespace lumafendns {

namespace {

// A failure is given by the name of its response code, so this member holds either one of the
// fixed words or such a name.
std::string OutcomeJson(const ServedAnswer& answer) {
  switch (answer.outcome) {
    case Outcome::kAnswer: return "answer";
    case Outcome::kNoRecord: return "no record";
    case Outcome::kFailure: return RcodeName(answer.rcode);
    case Outcome::kNoReply: return "no reply";
    case Outcome::kNotAsked: break;
  }
  return "not asked";
}

// Adds two members to the object the caller has open and leaves it open, so the caller can put
// others before them, as the PTR object does with its name.
void AnswerMembers(JsonWriter& json, const ServedAnswer& answer) {
  json.Key("outcome").String(OutcomeJson(answer)).Key("data").StringOrNull(answer.data);
}

// Writes the whole "served" member, from its key to its closing brace, into the object that is
// open. Each nested object must be closed before the next key, or that key would land one level
// too deep.
void Served(JsonWriter& json, const ServedAnswers& served) {
  json.Key("served").BeginObject().Key("udpPort").Number(served.udpPort);
  json.Key("domain").StringOrNull(served.domain).Key("everyName").Bool(served.everyName);
  // The pairs hold pointers into `served`, so no answer is copied. The array's order is the order
  // of the members in the output.
  const std::pair<const char*, const ServedAnswer*> answers[] = {
      {"A", &served.a}, {"NS", &served.ns}, {"MX", &served.mx}, {"SOA", &served.soa}};
  for (const auto& [type, answer] : answers) {
    json.Key(type).BeginObject();
    AnswerMembers(json, *answer);
    json.EndObject();
  }
  json.Key("PTR").BeginObject().Key("name").String(served.reverseName);
  AnswerMembers(json, served.ptr);
  // The zone has the same name as the PTR record, since the reverse zone served is that of the
  // single address.
  json.EndObject().Key("reverseZone").BeginObject().Key("name").String(served.reverseName);
  for (const auto& [type, answer] : {std::pair{"SOA", &served.reverseSoa},
                                     std::pair{"NS", &served.reverseNs}}) {
    json.Key(type).BeginObject();
    AnswerMembers(json, *answer);
    json.EndObject();
  }
  json.EndObject().Key("longestFirstLabel").NumberOrNull(served.longestFirstLabel);
  json.Key("namesUnder").StringOrNull(NamesUnderLine(served)).EndObject();
}

}  // namespace

std::string CheckJson(const SettingsCheck& check) {
  JsonWriter json;
  json.BeginObject().Key("file").String(check.path).Key("values").BeginObject();
  const auto values = ValuesOf(check.settings);
  for (std::size_t k = 0; k < kValueCount; ++k) json.Key(kFieldNames[k]).String(values[k]);
  // This is the status held in the settings, inside "values"; the check's own result comes last,
  // as "checkStatus".
  json.Key("exitStatus").Number(check.settings.exitStatus).EndObject();
  Served(json, check.served);
  json.Key("warnings").BeginArray();
  for (const SettingsWarning& warning : check.warnings) {
    const std::optional<int> line =
        warning.line > 0 ? std::optional(warning.line) : std::nullopt;
    json.BeginObject().Key("line").NumberOrNull(line).Key("text").String(warning.text).EndObject();
  }
  json.EndArray().Key("checkStatus").Number(check.exitStatus);
  return json.EndObject().Line();
}

}  // namespace lumafendns
