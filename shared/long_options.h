// Long options ("--name", "--name=value", "--name value"), looked up in a
// table that each program keeps of its own, so a new option is one row.
#ifndef RECASER_SHARED_LONG_OPTIONS_H_
#define RECASER_SHARED_LONG_OPTIONS_H_

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace shared {

template <typename Options>
struct LongOption {
  std::string_view name;        ///< without the leading "--"
  std::string_view value_name;  ///< empty when the option takes no value
  std::string_view help;        ///< one line for the help screen
  void (*apply)(Options& options, std::string_view value);
};

/// True for "--" followed by at least one character; "--" alone is not an
/// option but the end of the options.
inline bool IsLongOption(std::string_view argument) {
  return argument.size() > 2 && argument[0] == '-' && argument[1] == '-';
}

inline std::string OptionError(std::string_view name, std::string_view what) {
  std::string error = "option --";
  error += name;
  error += what;
  return error;
}

/// Applies the long option `args[index]` to `options`. An option that takes
/// a value reads it after "=" or from the next argument, and then leaves
/// `index` on that argument. Answers "" or the usage error to report.
template <typename Options>
std::string ApplyLongOption(std::span<const LongOption<Options>> table,
                            std::span<const std::string> args, std::size_t& index,
                            Options& options) {
  std::string_view text = std::string_view(args[index]).substr(2);
  const std::size_t equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  for (const LongOption<Options>& option : table) {
    if (option.name != name) continue;
    if (option.value_name.empty()) {
      if (equals != std::string_view::npos) return OptionError(name, " takes no value");
      option.apply(options, {});
      return {};
    }
    if (equals != std::string_view::npos) {
      option.apply(options, text.substr(equals + 1));
      return {};
    }
    if (index + 1 >= args.size()) return OptionError(name, " needs a value");
    option.apply(options, args[++index]);
    return {};
  }
  std::string error = "unknown option --";
  error += name;
  return error;
}

/// One line per option, "  --name VALUE" padded to a column, then its help,
/// each ending in `line_end`.
template <typename Options>
std::string LongOptionsHelp(std::span<const LongOption<Options>> table,
                            std::string_view line_end = "\n") {
  constexpr std::size_t kColumn = 22;
  std::string text;
  for (const LongOption<Options>& option : table) {
    std::string head = "  --";
    head += option.name;
    if (!option.value_name.empty()) {
      head += ' ';
      head += option.value_name;
    }
    head.resize(std::max(head.size() + 2, kColumn), ' ');
    text += head;
    text += option.help;
    text += line_end;
  }
  return text;
}

}  // namespace shared

#endif  // RECASER_SHARED_LONG_OPTIONS_H_
