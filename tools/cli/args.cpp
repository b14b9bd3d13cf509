// Argument parsing for the orva tool.
#include "tools/cli/args.h"

#include <cerrno>
#include <cstdlib>

// Sorts the command line into operands, values and flags for one command, looking each option up
// in that command's specs by long name or letter. Results are stored under the long name, so
// "-q75" and "--quality=75" read back the same through Value, and a repeated option keeps its last
// value. On failure the output may be partly filled.
std::optional<std::string> ParsedArgs::Value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

namespace {

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (const OptionSpec& spec : specs) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char name) {
  for (const OptionSpec& spec : specs) {
    // A spec without a letter holds 0, which must never match.
    if (spec.shortName != 0 && spec.shortName == name) return &spec;
  }
  return nullptr;
}

}  // namespace

bool ParseArgs(int argc, char** argv, int first, const std::vector<OptionSpec>& specs,
               ParsedArgs* out, std::string* error) {
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" is too short to be an option and stays an operand.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' ||
        (arg[1] >= '0' && arg[1] <= '9')) {  // "-5" is a value, not an option
      out->operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    std::string value;
    bool hasInlineValue = false;
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        hasInlineValue = true;
      }
      spec = FindLong(specs, name);
      if (spec == nullptr) {
        *error = "unknown option --" + name;
        return false;
      }
    } else {
      // Single letters: "-v", flags bundled ("-vn"), a value attached ("-q75") or following.
      spec = FindShort(specs, arg[1]);
      size_t at = 1;
      // Walks a bundle until a letter takes a value: "-vq75" sets v, then stops at q with "75"
      // left as its value.
      while (spec != nullptr && !spec->takesValue && at + 1 < arg.size()) {
        out->flags[spec->name] = true;
        spec = FindShort(specs, arg[++at]);
      }
      if (spec == nullptr) {
        *error = "unknown option -" + std::string(1, arg[at]);
        return false;
      }
      if (spec->takesValue && at + 1 < arg.size()) {
        value = arg.substr(at + 1);
        hasInlineValue = true;
      }
    }
    if (!spec->takesValue) {
      if (hasInlineValue && arg[1] == '-') {
        *error = std::string("option --") + spec->name + " takes no value";
        return false;
      }
      out->flags[spec->name] = true;
      continue;
    }
    if (!hasInlineValue) {
      if (i + 1 >= argc) {
        *error = std::string("option --") + spec->name + " needs a value";
        return false;
      }
      // The next argument is taken whatever it starts with, so "--amount -40" works.
      value = argv[++i];
    }
    out->values[spec->name] = value;
  }
  return true;
}

bool ParseInteger(const std::string& text, long low, long high, long* value) {
  // Without this test strtol would stop at the end of an empty text and yield 0.
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // Overflow shows in errno, and trailing text such as "12x" leaves end before the terminator.
  if (errno != 0 || end == nullptr || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}
