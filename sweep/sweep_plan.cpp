/*
 * Turns --vary text into lists of value texts, maps a point number to its values and NAME=VALUE
 * settings, checks a whole plan against its profile, and moves plans to and from sweep.json.
 * ParseVaried produces the VariedParameter lists that a SweepPlan holds. The plan's members decode
 * a point number as a mixed-radix number over those lists, with the last parameter varying
 * fastest. CheckPlan and the number readers apply settings to copies of the named profile, so the
 * profile itself never changes. PlanToJson and PlanFromJson use JsonValue and TextOf to turn value
 * texts into JSON numbers and back.
 */
#include "sweep/sweep_plan.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "core/model_checks.h"
#include "profiles/parameter_table.h"
#include "profiles/run_settings.h"
#include "store/compression.h"
#include "store/data_columns.h"
#include "store/initial_option.h"

namespace fs = std::filesystem;

namespace {

// Every refusal starts with the whole "--vary NAME=GIVEN", so the user sees which flag failed.
// Being noreturn lets callers go on as if the value were good.
[[noreturn]] void Refuse(std::string_view name, std::string_view given, const std::string& why) {
  throw UsageError("--vary " + std::string(name) + "=" + std::string(given) + ": " + why);
}

// from_chars reads "inf" and "nan", so isfinite is needed to refuse them. A trailing "x" in "1.5x"
// leaves end short of the text and is refused. A leading '+' is not read by from_chars, so "+1" is
// refused too.
double ParseNumber(std::string_view name, std::string_view given, std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    Refuse(name, given, "'" + std::string(text) + "' is not a finite number");
  }
  return value;
}

// Seventeen significant digits are enough for strtod to read back the same double, so 0.1 prints
// as 0.10000000000000001. Forty characters hold any such output, exponent included.
std::string Exact(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Always returns at least one part, because a missing separator still pushes the rest of the text.
// So "" gives one empty part and "1,,2" gives "1", "", "2". The views point into `text`, which
// must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

/// A varied value as the run takes it, read back from the parameter table, so
/// that a summary holds every value --set accepts (subnormal numbers
/// included); a scheme is its place in InitialScheme.
double NumberOf(const ProgramProfile& profile, const std::string& name, const std::string& value) {
  // Works on a copy and reads the value back after ApplySetting has parsed it. The number is
  // therefore the one the run stores, not the one typed.
  ProgramProfile applied = profile;
  ApplySetting(applied, name + "=" + value);
  if (name == InitialSchemeParameter) return static_cast<double>(applied.initialScheme);
  return FindParameter(name)->ValueIn(applied.ModelParams);
}

/// `every` of an edited plan: a number that does not fit would otherwise be
/// cut to some other 32-bit value.
int32_t EveryOf(const nlohmann::json& every) {
  // A JSON float such as 2.0 fails is_number_integer and is refused. The bounds are checked on the
  // 64-bit value before the narrowing get<int32_t>.
  if (!every.is_number_integer() || every.get<int64_t>() < 1 ||
      every.get<int64_t>() > std::numeric_limits<int32_t>::max()) {
    throw UsageError("every is " + every.dump() + ", not a whole number from 1 to " +
                     std::to_string(std::numeric_limits<int32_t>::max()));
  }
  return every.get<int32_t>();
}

}  // namespace

// A colon makes a range and anything else a comma list. For example, "1:2:3" gives "1", "1.5",
// "2", and "1:100:3:log" gives fractions 0, 0.5, 1 and so 1, pow(100, 0.5) = 10, 100.
VariedParameter ParseVaried(std::string_view name, std::string_view given) {
  if (given.find(':') != std::string_view::npos) {
    const std::vector<std::string_view> parts = Split(given, ':');
    // Log spacing is taken only with exactly four parts and "log" last, so "1:2:3:lin" is refused
    // by the size check.
    const bool log = parts.size() == 4 && parts[3] == "log";
    if (parts.size() != 3 && !log) {
      Refuse(name, given, "a range is START:STOP:COUNT or START:STOP:COUNT:log");
    }
    const double start = ParseNumber(name, given, parts[0]);
    const double stop = ParseNumber(name, given, parts[1]);
    if (log && !(start > 0 && stop > 0))
      Refuse(name, given, "a log range needs START and STOP > 0");
    // COUNT uses integer from_chars: "3.0" stops at the '.' and is refused, and so are a sign '+'
    // and any value out of int64 range.
    int64_t count = 0;
    const auto [end, error] =
        std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), count);
    if (error != std::errc() || end != parts[2].data() + parts[2].size() || count < 1 ||
        count > MaxPoints) {
      Refuse(name, given, "COUNT must be a whole number from 1 to " + std::to_string(MaxPoints));
    }
    // With COUNT 1, only equal ends are allowed. The single value is then START's text.
    if (count == 1 && start != stop) Refuse(name, given, "one value cannot span a range");
    std::vector<std::string> values;
    for (int64_t i = 0; i < count; ++i) {
      // Both ends exactly as given; the steps between them in double.
      const double fraction = count == 1 ? 0 : static_cast<double>(i) / (count - 1);
      const double value =
          log ? start * std::pow(stop / start, fraction) : start + (stop - start) * fraction;
      // The ends keep the user's text, so rounding in pow or in the linear step can never move
      // them.
      values.push_back(i == 0           ? std::string(parts[0])
                       : i == count - 1 ? std::string(parts[1])
                                        : Exact(value));
    }
    return {std::string(name), std::move(values), log};
  }
  // List values stay as given and are not read as numbers here. CheckPlan later applies each one
  // as --set would.
  std::vector<std::string> values;
  for (std::string_view value : Split(given, ',')) {
    if (value.empty()) Refuse(name, given, "an empty value in the list");
    values.emplace_back(value);
  }
  return {std::string(name), std::move(values)};
}

// Drops the log flag.
std::vector<std::string> ParseVarySpec(std::string_view name, std::string_view given) {
  return ParseVaried(name, given).values;
}

// An empty `varied` gives 1 and an empty value list gives 0. CheckPlan refuses both plans and
// keeps the product at most MaxPoints.
int64_t SweepPlan::PointCount() const {
  int64_t count = 1;
  for (const VariedParameter& parameter : varied)
    count *= static_cast<int64_t>(parameter.values.size());
  return count;
}

// Decodes from the last parameter, with `point` between 0 and PointCount()-1 and every list
// non-empty. For sizes 2 and 3, point 4 gives 4 % 3 = 1 with 1 carried, then 1 % 2 = 1, so the
// point is (values[1], values[1]).
std::vector<std::string> SweepPlan::VariedValuesOf(int64_t point) const {
  std::vector<std::string> values(varied.size());
  for (size_t i = varied.size(); i-- > 0;) {
    const int64_t size = static_cast<int64_t>(varied[i].values.size());
    values[i] = varied[i].values[point % size];
    point /= size;
  }
  return values;
}

std::vector<double> SweepPlan::VariedNumbersOf(int64_t point) const {
  // Each value goes through NumberOf, which copies the profile once per value.
  const ProgramProfile* profile = FindProfile(this->profile);
  if (profile == nullptr) throw UsageError("unknown profile '" + this->profile + "'");
  const std::vector<std::string> values = VariedValuesOf(point);
  std::vector<double> numbers;
  for (size_t i = 0; i < varied.size(); ++i)
    numbers.push_back(NumberOf(*profile, varied[i].name, values[i]));
  return numbers;
}

std::vector<double> SweepPlan::AxisNumbers(size_t i) const {
  const ProgramProfile* profile = FindProfile(this->profile);
  if (profile == nullptr) throw UsageError("unknown profile '" + this->profile + "'");
  std::vector<double> numbers;
  // at(i) throws std::out_of_range for a bad index before varied[i] is used unchecked.
  for (const std::string& value : varied.at(i).values) {
    numbers.push_back(NumberOf(*profile, varied[i].name, value));
  }
  return numbers;
}

std::vector<std::string> SweepPlan::SettingsOf(int64_t point) const {
  // Fixed settings come first and varied ones after, in the order of `varied`.
  std::vector<std::string> settings = fixed;
  const std::vector<std::string> values = VariedValuesOf(point);
  for (size_t i = 0; i < varied.size(); ++i) settings.push_back(varied[i].name + "=" + values[i]);
  return settings;
}

void CheckPlan(const SweepPlan& plan, const StopToken& stop) {
  const ProgramProfile* profile = FindProfile(plan.profile);
  if (profile == nullptr) throw UsageError("unknown profile '" + plan.profile + "'");
  if (plan.varied.empty()) throw UsageError("a sweep needs at least one --vary");
  ProgramProfile fixed = *profile;
  // Every fixed setting is applied as --set would apply it, so a bad one fails the plan before any
  // varied value is looked at.
  for (const std::string& setting : plan.fixed) ApplySetting(fixed, setting);
  int64_t count = 1;
  for (const VariedParameter& parameter : plan.varied) {
    // A list without values would make a grid without points, which a run
    // would report as a sweep that has nothing left to do.
    if (parameter.values.empty()) throw UsageError("--vary " + parameter.name + " has no values");
    // Comparing addresses skips the parameter itself, so only a second entry of the same name
    // counts.
    for (const VariedParameter& other : plan.varied) {
      if (&other != &parameter && other.name == parameter.name) {
        throw UsageError("--vary " + parameter.name + " is given twice");
      }
    }
    count *= static_cast<int64_t>(parameter.values.size());
    // The product is checked after each factor, so it stops before growing further. For example,
    // 1000 × 1000 points is accepted, but 1001 × 1000 is refused.
    if (count > MaxPoints) {
      throw UsageError("the grid has more than " + std::to_string(MaxPoints) + " points");
    }
    ProgramProfile checked = *profile;
    // Two points of one value would be one cell of the grid drawn twice.
    std::set<double> seen;
    for (const std::string& value : parameter.values) {
      ApplySetting(checked, parameter.name + "=" + value);
      if (!seen.insert(NumberOf(*profile, parameter.name, value)).second) {
        throw UsageError("--vary " + parameter.name + ": the value " + value +
                         " is given twice; each value makes one point");
      }
      // An edited plan may put a value on a log axis that no log axis shows.
      if (parameter.log && !(NumberOf(*profile, parameter.name, value) > 0)) {
        throw UsageError("--vary " + parameter.name + ": " + value +
                         " is not above 0, as a log range needs");
      }
    }
  }
  if (plan.precision != "exact" && plan.precision != "double") {
    throw UsageError("--precision must be exact or double");
  }
  if (!FieldsNamed(plan.fields)) {
    throw UsageError("--fields must be probability or all");
  }
  if (plan.every < 1) throw UsageError("--every must be at least 1");
  // Called only for the UsageError it throws on a bad name.
  ParseCompression(plan.compress);
  const std::optional<InitialChoice> initial =
      plan.initial.empty() ? std::nullopt : std::optional(ParseInitial(plan.initial, &stop));
  if (initial) CheckInitialState(plan, initial->sha256);
  // Every combination as one run: the step count and the coupling depend
  // on several values at once, the initial condition on N.
  for (int64_t point = 0; point < plan.PointCount() && !stop.Requested(); ++point) {
    ProgramProfile run = *profile;
    for (const std::string& setting : plan.SettingsOf(point)) ApplySetting(run, setting);
    try {
      CheckRunnable(run);
      const std::string refusal = ModelRefusal(ModelParamsOf(run), *PrecisionNamed(plan.precision));
      if (!refusal.empty()) throw UsageError(refusal);
      if (initial) {
        const std::string why = RefusalOf(initial->condition, Chain(ModelParamsOf(run)));
        if (!why.empty()) throw UsageError("--initial " + plan.initial + ": " + why);
      }
    } catch (const UsageError& error) {
      // Prefixing the point number names the first failing combination.
      throw UsageError("point " + std::to_string(point) + ": " + error.what());
    }
  }
}

void PinInitialState(SweepPlan& plan) {
  constexpr std::string_view State = "state:";
  // rfind at position 0 is a starts-with test. Any other start keeps an empty hash.
  if (plan.initial.rfind(State, 0) != 0) return;
  const std::string file = plan.initial.substr(State.size());
  if (!file.empty()) {
    std::error_code ignored;
    // On failure, fs::absolute returns an empty path and the given text stays. lexically_normal
    // drops "." and ".." without following links, so "state:runs/../a.h5" run in /work becomes
    // "state:/work/a.h5".
    const fs::path absolute = fs::absolute(file, ignored).lexically_normal();
    if (!absolute.empty()) plan.initial = std::string(State) + absolute.string();
  }
  // Hashing the file named by the pinned path means later runs compare against the file they will
  // actually open.
  plan.initialSha256 = ParseInitial(plan.initial).sha256;
}

void CheckInitialState(const SweepPlan& plan, const std::string& sha256) {
  // An empty planned hash means there is nothing to compare, so any file is accepted.
  if (plan.initialSha256.empty() || sha256 == plan.initialSha256) return;
  throw UsageError("--initial " + plan.initial +
                   ": the file has changed since the sweep was planned (SHA-256 " + sha256 +
                   ", planned " + plan.initialSha256 + ")");
}

namespace {

/// A value as sweep.json keeps it: a whole number as an integer, any other
/// number as a number (the shortest decimal that reads back as the same
/// double), anything else as its text.
nlohmann::ordered_json JsonValue(const std::string& text) {
  int64_t whole = 0;
  const char* end = text.data() + text.size();
  if (const auto read = std::from_chars(text.data(), end, whole);
      read.ec == std::errc() && read.ptr == end) {
    return whole;
  }
  char* stop = nullptr;
  const double real = std::strtod(text.c_str(), &stop);
  if (!text.empty() && stop == end && std::isfinite(real)) return real;
  return text;
}

/// The text --set is given for a value of sweep.json, a number or a text
/// (plans written before numbers were kept as numbers hold texts).
std::string TextOf(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (!value.is_number()) throw UsageError("not a sweep plan: a value is " + value.dump());
  const double real = value.get<double>();
  char text[40];
  // Uses the fewest %g digits that read back as the same double. For example, 0.1 stops at one
  // digit. The loop ends by 17 digits, which read back any finite double exactly.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, real);
    if (std::strtod(text, nullptr) == real) break;
  }
  return text;
}

/// NAME=VALUE settings as an object of names and values.
nlohmann::ordered_json SettingsObject(const std::vector<std::string>& settings) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const std::string& setting : settings) {
    const size_t equals = setting.find('=');
    // ordered_json keeps the settings in order. A repeated name keeps one key, in its first place,
    // holding the last value.
    object[setting.substr(0, equals)] = JsonValue(setting.substr(equals + 1));
  }
  return object;
}

}  // namespace

std::string PlanToJson(const SweepPlan& plan) {
  nlohmann::ordered_json json;
  json["profile"] = plan.profile;
  json["fixed"] = SettingsObject(plan.fixed);
  json["varied"] = nlohmann::ordered_json::array();
  for (const VariedParameter& parameter : plan.varied) {
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    for (const std::string& value : parameter.values) values.push_back(JsonValue(value));
    nlohmann::ordered_json entry = {{"name", parameter.name}, {"values", values}};
    if (parameter.log) entry["scale"] = "log";
    json["varied"].push_back(entry);
  }
  json["initial"] = plan.initial;
  if (!plan.initialSha256.empty()) json["initial_sha256"] = plan.initialSha256;
  json["precision"] = plan.precision;
  json["fields"] = plan.fields;
  json["every"] = plan.every;
  json["compress"] = plan.compress;
  json["version"] = plan.version;
  json["points"] = nlohmann::ordered_json::array();
  // The numbered points only help a reader; PlanFromJson skips them.
  for (int64_t point = 0; point < plan.PointCount(); ++point) {
    json["points"].push_back(
        {{"index", point}, {"settings", SettingsObject(plan.SettingsOf(point))}});
  }
  return json.dump(2) + "\n";
}

SweepPlan PlanFromJson(const std::string& text, const StopToken& stop) {
  try {
    // The numbered points are for people: they are skipped, not built (a
    // million of them took seconds to build and to free). A stop while a
    // large plan is parsed ends the parse; the caller ends on it.
    const auto filter = [&stop](int depth, nlohmann::ordered_json::parse_event_t event,
                                nlohmann::ordered_json& parsed) {
      // A UsageError thrown here ends the parse. It is not a json exception, so it passes the
      // catch below unchanged.
      if (stop.Requested()) throw UsageError("stopped while reading the plan");
      // Returning false at depth 1 drops the "points" key and its whole value without building
      // them.
      return !(depth == 1 && event == nlohmann::ordered_json::parse_event_t::key &&
               parsed == "points");
    };
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text, filter);
    SweepPlan plan;
    // A missing key (at) or a wrong type (get) throws a json exception, which is reported as "not
    // a sweep plan".
    plan.profile = json.at("profile").get<std::string>();
    const nlohmann::ordered_json& fixed = json.at("fixed");
    if (fixed.is_object()) {
      for (const auto& [name, value] : fixed.items())
        plan.fixed.push_back(name + "=" + TextOf(value));
    } else {
      plan.fixed = fixed.get<std::vector<std::string>>();  // a plan of NAME=VALUE texts
    }
    for (const nlohmann::ordered_json& parameter : json.at("varied")) {
      VariedParameter& varied = plan.varied.emplace_back();
      varied.name = parameter.at("name").get<std::string>();
      // Without "scale" the axis stays linear. Any scale other than log or linear is refused.
      if (parameter.contains("scale")) {
        const std::string scale = parameter.at("scale").get<std::string>();
        if (scale != "log" && scale != "linear") {
          throw UsageError("not a sweep plan: the scale of " + varied.name + " is " + scale);
        }
        varied.log = scale == "log";
      }
      for (const nlohmann::ordered_json& value : parameter.at("values")) {
        varied.values.push_back(TextOf(value));
      }
    }
    plan.initial = json.at("initial").get<std::string>();
    // value() supplies the default only when the key is absent. A present key of another type
    // still throws.
    plan.initialSha256 = json.value("initial_sha256", "");
    plan.precision = json.at("precision").get<std::string>();
    plan.fields = json.at("fields").get<std::string>();
    plan.every = EveryOf(json.at("every"));
    // A plan written before files were compressed gets today's default.
    plan.compress = json.value("compress", plan.compress);
    plan.version = json.at("version").get<std::string>();
    return plan;
  } catch (const nlohmann::json::exception& error) {
    throw UsageError(std::string("not a sweep plan: ") + error.what());
  }
}

// "2/4" holds points 2, 6, 10, and so on. Both numbers must be read to the end, so "1/", "+1/2",
// "-1/2" and "1/0" are refused.
Shard ParseShard(std::string_view text) {
  const size_t slash = text.find('/');
  Shard shard;
  bool good = slash != std::string_view::npos;
  if (good) {
    const std::string_view index = text.substr(0, slash), count = text.substr(slash + 1);
    const auto a = std::from_chars(index.data(), index.data() + index.size(), shard.index);
    const auto b = std::from_chars(count.data(), count.data() + count.size(), shard.count);
    good = a.ec == std::errc() && a.ptr == index.data() + index.size() && b.ec == std::errc() &&
           b.ptr == count.data() + count.size() && shard.count >= 1 && shard.index >= 0 &&
           shard.index < shard.count;
  }
  if (!good) throw UsageError("--shard " + std::string(text) + ": expected I/K with 0 <= I < K");
  return shard;
}

// Six digits cover points up to 999999, one less than MaxPoints, so file names sort in point
// order.
std::string PointName(int64_t point) {
  char name[32];
  std::snprintf(name, sizeof name, "%06lld", static_cast<long long>(point));
  return name;
}
