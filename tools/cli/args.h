// Command-line arguments of the orva tool: operands and options in any order, "--name value",
// "--name=value", single-letter flags, and "--" ending the options.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct OptionSpec {
  const char* name;  // long name without the dashes ("width")
  char shortName;    // 0 when there is none
  bool takesValue;
  const char* valueName;  // for the help text ("N")
  const char* help;
};

struct ParsedArgs {
  std::vector<std::string> operands;
  std::map<std::string, std::string> values;  // options with values, by long name
  std::map<std::string, bool> flags;          // options without values that were given
  bool Has(const std::string& name) const {
    return flags.count(name) != 0 || values.count(name) != 0;
  }
  std::optional<std::string> Value(const std::string& name) const;
};

// Parses argv[first..] against `specs`; on a usage error returns false with a message.
bool ParseArgs(int argc, char** argv, int first, const std::vector<OptionSpec>& specs,
               ParsedArgs* out, std::string* error);

// A decimal integer in [low, high]; false when the text is not one.
bool ParseInteger(const std::string& text, long low, long high, long* value);
