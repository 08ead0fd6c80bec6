#pragma once
// The option store of the command line: long option name -> value, filled by ParseParam.
#include <map>
#include <string>

namespace zentrova::fwupdate::clifrontend {

class CommandLineOptions {
 public:
  CommandLineOptions() = default;
  CommandLineOptions(const CommandLineOptions&) = delete;
  CommandLineOptions& operator=(const CommandLineOptions&) = delete;

  // True when argtable2 accepted the command line. On a rejected one the option syntax is
  // printed to standard output (unless `printSyntax` is false) and nothing is recorded.
  bool ParseParam(int argc, const char** argv, bool printSyntax = true);
  bool GetOption(const char* name) const;
  // Assigns the recorded value; leaves `value` alone when the option was not recorded.
  bool GetOption(const char* name, std::string& value) const;

 private:
  std::map<std::string, std::string> options_;
};

}  // namespace zentrova::fwupdate::clifrontend
